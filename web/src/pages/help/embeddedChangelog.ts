// The changelog embedded at build time: the release source with this build's version as the latest.

import packageJson from '../../../package.json';
import source from './changelog.source.json';
import { changelogFeedFrom } from './changelog';

/** The version of this build. */
export const BUILD_VERSION: string = packageJson.version;

export const EMBEDDED_CHANGELOG = changelogFeedFrom(source, BUILD_VERSION);
