import { isDesktopApp } from '../../desktop/native';
import { StaticPageHandOff } from '../publicSite/StaticPageHandOff';
import { MacosDownloadPage } from './MacosDownloadPage';

/** The download page in the desktop program; on the web the static site answers the address. */
export function MacosDownloadRoute() {
  return isDesktopApp() ? <MacosDownloadPage /> : <StaticPageHandOff />;
}
