// The settings tab "AI apps (MCP)": what connected AI apps are, which
// connector fits, and the online and local connectors.

import { Link } from 'react-router';
import type { SelectedWorkspace } from '../../../platform/selectedWorkspace';
import { useI18n } from '../../../i18n/I18nProvider';
import type { TranslationKey } from '../../../i18n/dictionary';
import { Callout } from '../../../ui/basics';
import { HelpLink } from '../../help/HelpLink';
import { LocalSection } from './LocalSection';
import { OnlineSection } from './OnlineSection';
import './aiApps.css';

const COMPARE_ROWS = ['workspaces', 'open', 'apps', 'connect', 'data', 'change', 'revoke'] as const;

export interface AiAppsPanelProps {
  accessToken: string;
  userId: string;
  workspace: SelectedWorkspace | null;
}

export function AiAppsPanel({ accessToken, userId, workspace }: AiAppsPanelProps) {
  const { t } = useI18n();
  return (
    <div className="mcp-panel" id="connected-ai-apps">
      <section className="rd-card mcp-section" aria-labelledby="mcp-title">
        <h2 id="mcp-title">{t('settings.mcp.title')}</h2>
        <p>{t('settings.mcp.intro')}</p>
        <p>
          <HelpLink article="mcp-connector">{t('settings.mcp.helpLink')}</HelpLink>
        </p>
        <Callout tone="info" title={t('settings.mcp.contextTitle')}>
          <p>{t('settings.mcp.contextText')}</p>
          <Link to="/portfolios-accounts/household">{t('settings.mcp.contextLink')}</Link>
        </Callout>
        <details className="mcp-details">
          <summary>{t('settings.mcp.compareTitle')}</summary>
          <div className="mcp-table-wrap">
            <table className="mcp-compare">
              <thead>
                <tr>
                  <td />
                  <th scope="col">{t('settings.mcp.compare.online')}</th>
                  <th scope="col">{t('settings.mcp.compare.local')}</th>
                </tr>
              </thead>
              <tbody>
                {COMPARE_ROWS.map((row) => (
                  <tr key={row}>
                    <th scope="row">{t(`settings.mcp.compare.${row}` as TranslationKey)}</th>
                    <td>{t(`settings.mcp.compare.${row}.online` as TranslationKey)}</td>
                    <td>{t(`settings.mcp.compare.${row}.local` as TranslationKey)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        </details>
        <nav className="mcp-jump" aria-label={t('settings.mcp.jumpNav')}>
          <a href="#online-mcp">{t('settings.mcp.jumpOnline')}</a>
          <a href="#local-mcp">{t('settings.mcp.jumpLocal')}</a>
        </nav>
      </section>
      <OnlineSection accessToken={accessToken} privateSelected={workspace?.storageMode === 'PRIVATE'} />
      <LocalSection userId={userId} workspace={workspace} />
    </div>
  );
}
