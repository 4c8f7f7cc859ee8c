// The FIRE data-quality notice: a collapsed warning that names each problem
// behind the shown result, its affected items and where to fix them.

import { useState } from 'react';
import { Link } from 'react-router';
import { fireNoticeGroups, noticeRowCount, REASON_TEXTS, type FireQualityNotice, type NoticeGroupView } from '../../fire/qualityNotice';
import type { ReadinessIssue } from '../../fire/readinessIssues';
import type { TranslationKey } from '../../i18n/dictionary';
import { useI18n } from '../../i18n/I18nProvider';
import { pickPlural } from '../../i18n/plural';
import { formatDate } from '../../money/formatters';
import { Button } from '../../ui/basics';
import { DATE_LOCALES } from '../../ui/dom';

const HEADLINES = { FAILED: 'fireQuality.headlineFailed', STALE: 'fireQuality.headlineStale', PARTIAL: 'fireQuality.headlinePartial' } as const;

export interface FireQualityNoticeViewProps {
  notice: FireQualityNotice;
  issues: readonly ReadinessIssue[];
  canEdit: boolean;
  returnTo: string;
  accountNames: ReadonlyMap<string, string>;
  onRetry: () => void;
}

export function FireQualityNoticeView({ notice, issues, canEdit, returnTo, accountNames, onRetry }: FireQualityNoticeViewProps) {
  const { t, language } = useI18n();
  const [open, setOpen] = useState(false);
  const groups = fireNoticeGroups(issues, { canEdit, returnTo, accountNames });
  const count = noticeRowCount(groups);
  const countText = pickPlural(language, count, {
    one: t('fireQuality.issueOne'),
    few: t('fireQuality.issueFew', { count }),
    many: t('fireQuality.issueMany', { count }),
  });
  const groupRetry = groups.some((group) => group.retry);
  const tk = (key: string, variables?: Record<string, string | number>) => t(key as TranslationKey, variables);

  return (
    <section className="fire-notice ui-callout ui-callout-warning" data-testid="fire-quality-notice" data-kind={notice.kind}>
      <button type="button" className="fire-notice-summary" aria-expanded={open} onClick={() => setOpen((value) => !value)}>
        <span className="ui-callout-mark" aria-hidden="true">!</span>
        <span className="fire-notice-headline">
          <strong>{tk(HEADLINES[notice.kind])}</strong>
          {count > 0 ? <span>{` · ${countText}`}</span> : null}
        </span>
        <span className="fire-notice-toggle">{t(open ? 'fireQuality.hide' : 'fireQuality.show')}</span>
      </button>
      {open ? (
        <div className="fire-notice-body">
          {groups.map((group) => (
            <NoticeGroup key={group.group.key} view={group} titled={groups.length > 1} onRetry={onRetry} />
          ))}
          {notice.kind !== 'PARTIAL' && !groupRetry ? (
            <Button variant="secondary" onClick={onRetry}>{t('fire.retry')}</Button>
          ) : null}
          <details className="fire-notice-technical">
            <summary>{t('fireQuality.technical')}</summary>
            <ul>
              {groups.map((group) => (
                <li key={group.group.key}>
                  {(group.group.messages.length ? group.group.messages : [group.group.problem]).join(', ')} · {group.group.sources.join(', ')}
                </li>
              ))}
              <li>{t('fireQuality.revision')}: {notice.revision ?? '—'}</li>
            </ul>
          </details>
        </div>
      ) : null}
    </section>
  );
}

function NoticeGroup({ view, titled, onRetry: retry }: { view: NoticeGroupView; titled: boolean; onRetry: () => void }) {
  const { t, language } = useI18n();
  const tk = (key: string, variables?: Record<string, string | number>) => t(key as TranslationKey, variables);
  const label = tk(view.label);
  return (
    <div className="fire-notice-group" data-problem={view.group.problem}>
      {titled ? <h4>{label}{view.accountName ? ` · ${view.accountName}` : ''}</h4> : null}
      <ul>
        {view.rows.map((row) => {
          const reasonTexts = row.reason ? REASON_TEXTS[row.reason] : null;
          const date = row.reasonDate ? formatDate(row.reasonDate, DATE_LOCALES[language]) : null;
          const reason = reasonTexts ? (date && reasonTexts.dated ? tk(reasonTexts.dated, { date }) : tk(reasonTexts.text)) : tk(view.text);
          return (
            <li key={row.key} className="fire-notice-row">
              <div className="fire-notice-row-text">
                {row.title !== null || !titled ? <strong>{row.title ?? `${label}${view.accountName ? ` · ${view.accountName}` : ''}`}</strong> : null}
                {row.meta.length ? <span className="fire-notice-meta">{row.meta.join(' · ')}</span> : null}
                <span className="fire-notice-reason">{reason}</span>
                {reasonTexts?.hint ? <span className="fire-notice-hint">{tk(reasonTexts.hint)}</span> : null}
              </div>
              {row.retry ? (
                <Button variant="secondary" onClick={retry}>{t('fire.retry')}</Button>
              ) : row.link ? (
                <Link className="fire-notice-link" to={row.link.href}>{tk(row.link.label)}</Link>
              ) : null}
            </li>
          );
        })}
      </ul>
      {view.more > 0 ? <p className="fire-notice-more">{t('fireQuality.more', { count: view.more })}</p> : null}
    </div>
  );
}
