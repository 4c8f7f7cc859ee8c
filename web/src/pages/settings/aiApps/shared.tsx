// Small pieces shared by the AI apps panel: the copy button, date lines, the
// activity text of a log line, the action's outcome, and the removals asked
// twice.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useI18n } from '../../../i18n/I18nProvider';
import { isTranslationKey } from '../../../i18n/texts';
import { Button, Callout } from '../../../ui/basics';
import { dateLocale } from '../../../platform/languages';

const SCENARIO_TOOLS = new Set(['create_fire_scenario', 'update_fire_scenario', 'delete_fire_scenario']);

/** The last action's failure or success. */
export function Outcome({ error, success }: { error: string | null; success: string | null }) {
  return (
    <>
      {error ? <Callout tone="danger">{error}</Callout> : null}
      {success ? (
        <Callout tone="success" compact>
          <span role="status">{success}</span>
        </Callout>
      ) : null}
    </>
  );
}

/** Cancel and the danger button that does what was asked; both wait while an action runs. */
export function ConfirmButtons({ busy, onCancel, onConfirm, children }: { busy: boolean; onCancel: () => void; onConfirm: () => void; children: ReactNode }) {
  const { t } = useI18n();
  return (
    <>
      <Button variant="secondary" disabled={busy} onClick={onCancel}>
        {t('settings.mcp.cancel')}
      </Button>
      <Button variant="danger" disabled={busy} onClick={onConfirm}>
        {children}
      </Button>
    </>
  );
}

/**
 * A removal asked twice: the button `askLabel` asks, then (with `question`
 * before them) cancel and the danger button `confirmLabel`.
 */
export function AskTwice({
  asking,
  question,
  busy,
  askLabel,
  confirmLabel,
  onAsk,
  onCancel,
  onConfirm,
}: {
  asking: boolean;
  question?: string;
  busy: boolean;
  askLabel: string;
  confirmLabel: ReactNode;
  onAsk: () => void;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  if (!asking) {
    return (
      <Button variant="secondary" disabled={busy} onClick={onAsk}>
        {askLabel}
      </Button>
    );
  }
  return (
    <>
      {question !== undefined ? <span>{question}</span> : null}
      <ConfirmButtons busy={busy} onCancel={onCancel} onConfirm={onConfirm}>
        {confirmLabel}
      </ConfirmButtons>
    </>
  );
}

/** A group of toggle buttons, the chosen one pressed. */
export function Picker<T extends string>({ label, entries, chosen, onPick }: { label: string; entries: ReadonlyArray<{ id: T; label: string }>; chosen: T | null; onPick: (id: T) => void }) {
  return (
    <div className="mcp-picker" role="group" aria-label={label}>
      {entries.map((entry) => (
        <button key={entry.id} type="button" className="ui-button ui-button-secondary" aria-pressed={chosen === entry.id} onClick={() => onPick(entry.id)}>
          {entry.label}
        </button>
      ))}
    </div>
  );
}

/** A button that copies `text` and reads "Copied" for two seconds; a refused write shows nothing. */
export function CopyButton({ text, label }: { text: string; label?: string }) {
  const { t } = useI18n();
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      return;
    }
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), 2000);
  };
  return (
    <Button variant="secondary" className="mcp-copy" onClick={() => void copy()} aria-label={label ? `${t('settings.mcp.copy')}: ${label}` : undefined}>
      {copied ? t('settings.mcp.copied') : t('settings.mcp.copy')}
    </Button>
  );
}

/** A text block (command, configuration) with its copy button. */
export function CodeBlock({ text, multiline = false }: { text: string; multiline?: boolean }) {
  return (
    <div className="mcp-code">
      {multiline ? <pre>{text}</pre> : <code>{text}</code>}
      <CopyButton text={text} />
    </div>
  );
}

export function useDateTime(): (value: string) => string {
  const { language } = useI18n();
  const format = new Intl.DateTimeFormat(dateLocale(language), { dateStyle: 'medium', timeStyle: 'short' });
  return (value: string) => {
    const instant = Date.parse(value);
    return Number.isNaN(instant) ? value : format.format(instant);
  };
}

/** The activity text of one log line; `localEvents` prefers the local connector's event texts. */
export function useLogActivity(localEvents: boolean): (event: string, tool: string | null, success: boolean) => string {
  const { t } = useI18n();
  return (event, tool, success) => {
    if (event === 'TOOL_CALL') {
      const key = `settings.mcp.tool.${tool ?? ''}`;
      const label = isTranslationKey(key) ? t(key) : (tool ?? '');
      const change = SCENARIO_TOOLS.has(tool ?? '');
      if (change) return t(success ? 'settings.mcp.toolChange' : 'settings.mcp.toolChangeFailed', { tool: label });
      return t(success ? 'settings.mcp.toolRead' : 'settings.mcp.toolReadFailed', { tool: label });
    }
    const local = `settings.mcp.local.event.${event}`;
    if (localEvents && isTranslationKey(local)) return t(local);
    const online = `settings.mcp.event.${event}`;
    return isTranslationKey(online) ? t(online) : event;
  };
}

export interface LogRow {
  id: string;
  at: string;
  app: string;
  activity: string;
}

/** The folded activity log of a connector: its title, its introduction and its lines (or `empty`). */
export function LogDetails({ title, intro, rows, empty }: { title: string; intro: string; rows: LogRow[]; empty: string }) {
  return (
    <details className="mcp-details">
      <summary>{title}</summary>
      <p className="mcp-muted">{intro}</p>
      <LogTable rows={rows} empty={empty} />
    </details>
  );
}

function LogTable({ rows, empty }: { rows: LogRow[]; empty: string }) {
  const { t } = useI18n();
  const when = useDateTime();
  if (rows.length === 0) return <p className="mcp-muted">{empty}</p>;
  return (
    <div className="mcp-table-wrap">
      <table className="mcp-log">
        <thead>
          <tr>
            <th scope="col">{t('settings.mcp.logWhen')}</th>
            <th scope="col">{t('settings.mcp.logApp')}</th>
            <th scope="col">{t('settings.mcp.logActivity')}</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <tr key={row.id}>
              <td>{when(row.at)}</td>
              <td>{row.app}</td>
              <td>{row.activity}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
