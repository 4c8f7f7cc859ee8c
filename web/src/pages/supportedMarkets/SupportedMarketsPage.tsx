// "/supported-markets": where instruments can be found and valued, by
// exchange. Signed in, it shows inside the application layout; otherwise as a
// standalone public page.

import { Link } from 'react-router';
import { useAuth } from '../../auth/AuthProvider';
import { DeferredAppShell } from '../../app/shell/DeferredAppShell';
import { LanguageControl, useI18n } from '../../i18n/I18nProvider';
import { EXCHANGES, exchangeSupport, stockSupportCounts, type ExchangeRegion, type ExchangeSupport, type SupportLevel } from '../../market/exchanges';
import type { TranslationKey } from '../../i18n';
import { BrandLogo, PRODUCT_NAME } from '../../ui/Brand';
import { HelpLink } from '../help/HelpLink';
import './supportedMarkets.css';

const REGION_ORDER: readonly ExchangeRegion[] = ['EUROPE', 'AMERICAS', 'ASIA', 'AFRICA_MIDDLE_EAST', 'OCEANIA'];
const LEVELS: readonly SupportLevel[] = ['FULL', 'LIMITED', 'UNAVAILABLE'];
const MARK: Record<SupportLevel, string> = { FULL: '✓', LIMITED: '~', UNAVAILABLE: '—' };
const COLUMNS: readonly [keyof ExchangeSupport, TranslationKey][] = [
  ['instrumentSearch', 'supportedMarkets.colSearch'],
  ['stocks', 'supportedMarkets.colStocks'],
  ['etfs', 'supportedMarkets.colEtfs'],
  ['etfComposition', 'supportedMarkets.colComposition'],
  ['listedBonds', 'supportedMarkets.colBonds'],
  ['dailyPriceHistory', 'supportedMarkets.colHistory'],
  ['corporateActions', 'supportedMarkets.colCorporate'],
];

/** The note of an exchange's row. */
export function exchangeNoteKey(code: string): TranslationKey {
  if (code === 'WSE') return 'supportedMarkets.noteWse';
  const { stocks } = exchangeSupport(code);
  if (stocks === 'FULL') return 'supportedMarkets.noteFull';
  if (stocks === 'LIMITED') return 'supportedMarkets.noteLimited';
  return 'supportedMarkets.noteUnavailable';
}

function LevelBadge({ level }: { level: SupportLevel }) {
  const { t } = useI18n();
  return (
    <span className={`market-support-status market-support-status-${level.toLowerCase()}`}>
      <span aria-hidden="true">{MARK[level]}</span> {t(`supportedMarkets.level.${level}`)}
    </span>
  );
}

function SupportedMarketsContent() {
  const { t } = useI18n();
  const counts = stockSupportCounts();
  const summary: [SupportLevel, TranslationKey][] = [
    ['FULL', 'supportedMarkets.summaryFull'],
    ['LIMITED', 'supportedMarkets.summaryLimited'],
    ['UNAVAILABLE', 'supportedMarkets.summaryUnavailable'],
  ];
  const legend: Record<SupportLevel, TranslationKey> = {
    FULL: 'supportedMarkets.legendFull',
    LIMITED: 'supportedMarkets.legendLimited',
    UNAVAILABLE: 'supportedMarkets.legendUnavailable',
  };
  return (
    <div className="supported-markets">
      <section className="supported-markets-hero">
        <p className="supported-markets-overline">{PRODUCT_NAME}</p>
        <h1>{t('supportedMarkets.title')}</h1>
        <p>{t('supportedMarkets.lead')}</p>
        <p className="muted">{t('supportedMarkets.statusDate')}</p>
      </section>
      <section className="supported-markets-summary" aria-label={t('supportedMarkets.title')}>
        {summary.map(([level, label]) => (
          <div key={level} className="supported-markets-count" data-level={level}>
            <strong>{counts[level]}</strong>
            <span>{t(label)}</span>
          </div>
        ))}
      </section>
      <section className="supported-markets-legend">
        <h2>{t('supportedMarkets.legendTitle')}</h2>
        <ul>
          {LEVELS.map((level) => (
            <li key={level}>
              <LevelBadge level={level} /> {t(legend[level])}
            </li>
          ))}
        </ul>
        <h3>{t('supportedMarkets.scopeTitle')}</h3>
        <ol>
          {Array.from({ length: 10 }, (_, index) => (
            <li key={index}>{t(`supportedMarkets.scope.${index + 1}` as TranslationKey)}</li>
          ))}
        </ol>
      </section>
      {REGION_ORDER.map((region) => (
        <section key={region} className="supported-markets-region" data-region={region}>
          <h2>{t(`supportedMarkets.region.${region}`)}</h2>
          <div className="table-card">
            <table>
              <thead>
                <tr>
                  <th>{t('supportedMarkets.colExchange')}</th>
                  {COLUMNS.map(([field, label]) => (
                    <th key={field}>{t(label)}</th>
                  ))}
                  <th>{t('supportedMarkets.colNotes')}</th>
                </tr>
              </thead>
              <tbody>
                {EXCHANGES.filter((exchange) => exchange.region === region).map((exchange) => {
                  const support = exchangeSupport(exchange.code);
                  return (
                    <tr key={exchange.code} data-exchange={exchange.code}>
                      <td>
                        <strong>{exchange.code}</strong> {exchange.name}
                      </td>
                      {COLUMNS.map(([field]) => (
                        <td key={field}>
                          <LevelBadge level={support[field]} />
                        </td>
                      ))}
                      <td>{t(exchangeNoteKey(exchange.code))}</td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
        </section>
      ))}
    </div>
  );
}

export function SupportedMarketsPage() {
  const { t } = useI18n();
  const { session } = useAuth();
  if (session) {
    return (
      <DeferredAppShell>
        <SupportedMarketsContent />
      </DeferredAppShell>
    );
  }
  return (
    <div className="supported-markets-public">
      <header className="supported-markets-header">
        <BrandLogo />
        <nav>
          <LanguageControl compact />
          <HelpLink article="support">{t('supportedMarkets.helpLink')}</HelpLink>
          <Link to="/">{t('supportedMarkets.homePage')}</Link>
        </nav>
      </header>
      <main>
        <SupportedMarketsContent />
      </main>
      <footer className="supported-markets-footer">
        <span translate="no">{PRODUCT_NAME}</span>
        <p>{t('supportedMarkets.footerText')}</p>
        <HelpLink article="support">{t('supportedMarkets.helpLink')}</HelpLink>
        <Link to="/login">{t('supportedMarkets.openApp')}</Link>
      </footer>
    </div>
  );
}
