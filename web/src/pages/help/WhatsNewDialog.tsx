// The "What's new" dialog: after an update, the changes of every release
// between the version this device acknowledged last and the running one.
// Mounted once per signed-in user in the application layout; it looks again
// whenever the browser is back online.

import { useEffect, useRef, useState } from 'react';
import { desktopHttpFetch } from '../../desktop/http';
import { appInfo, isDesktopApp } from '../../desktop/native';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { Button } from '../../ui/basics';
import { Modal } from '../../ui/Modal';
import { acknowledgeVersion, selectWhatsNew, type VersionStorage, type WhatsNew } from '../../help/changelog';
import { BUILD_VERSION, EMBEDDED_CHANGELOG } from '../../help/embeddedChangelog';
import { HelpLink, helpOrigin } from './HelpLink';
import './help.css';
import { dateLocale } from '../../platform/languages';

const CHANGELOG_PATH = '/help/changelog.json';
const TIMEOUT_MS = 8000;

/** The running version: the desktop program's own, else this build's. */
export function runningVersion(): string {
  if (isDesktopApp()) {
    try {
      return appInfo().version;
    } catch {
      return BUILD_VERSION;
    }
  }
  return BUILD_VERSION;
}

/** The product web site's changelog feed: through the desktop program's request plugin there, same origin in a browser. */
export async function loadRemoteChangelog(): Promise<unknown> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), TIMEOUT_MS);
  try {
    const init: RequestInit = { cache: 'no-store', credentials: 'omit', signal: controller.signal };
    let response: Response;
    if (isDesktopApp()) {
      response = await desktopHttpFetch(new URL(CHANGELOG_PATH, helpOrigin()).toString(), init);
    } else {
      response = await fetch(CHANGELOG_PATH, init);
    }
    if (!response.ok) throw new Error('Changelog unavailable');
    return await response.json();
  } finally {
    clearTimeout(timer);
  }
}

function deviceStorage(): VersionStorage {
  return {
    getItem: (key) => window.localStorage.getItem(key),
    setItem: (key, value) => window.localStorage.setItem(key, value),
  };
}

const TYPE_KEYS: Record<string, TranslationKey> = { added: 'help.whatsNew.added', improved: 'help.whatsNew.improved', fixed: 'help.whatsNew.fixed' };

export interface WhatsNewDialogProps {
  /** For tests: where the versions are kept, the feeds and the running version. */
  storage?: VersionStorage;
  embedded?: unknown;
  loadRemote?: () => Promise<unknown>;
  version?: string;
}

export function WhatsNewDialog({ storage, embedded = EMBEDDED_CHANGELOG, loadRemote = loadRemoteChangelog, version }: WhatsNewDialogProps) {
  const { t, language } = useI18n();
  const [shown, setShown] = useState<WhatsNew | null>(null);
  const running = useRef(false);
  const inputs = useRef({ storage, embedded, loadRemote, version });

  useEffect(() => {
    let mounted = true;
    const run = () => {
      if (running.current) return;
      running.current = true;
      const { storage: given, embedded: feed, loadRemote: load, version: fixed } = inputs.current;
      let place: VersionStorage;
      try {
        place = given ?? deviceStorage();
      } catch {
        running.current = false;
        return;
      }
      selectWhatsNew(fixed ?? runningVersion(), place, feed, load)
        .then((result) => {
          if (mounted && result) setShown(result);
        })
        .catch(() => undefined)
        .finally(() => {
          running.current = false;
        });
    };
    run();
    window.addEventListener('online', run);
    return () => {
      mounted = false;
      window.removeEventListener('online', run);
    };
  }, []);

  if (!shown) return null;
  const close = () => {
    try {
      acknowledgeVersion(inputs.current.storage ?? deviceStorage(), shown.current);
    } catch {
      // storage unavailable: the dialog may show again
    }
    setShown(null);
  };
  const dateFormat = new Intl.DateTimeFormat(dateLocale(language), { dateStyle: 'long', timeZone: 'UTC' });

  return (
    <Modal
      onClose={close}
      className="whats-new-dialog"
      title={t('help.whatsNew.title')}
      subtitle={`${shown.previous} → ${shown.current}`}
      footer={
        <>
          <HelpLink article="changelog" className="ui-button ui-button-link">
            {t('help.whatsNew.history')}
          </HelpLink>
          <Button onClick={close}>{t('common.close')}</Button>
        </>
      }
    >
      {shown.releases.map((release) => (
        <section key={release.version} className="whats-new-release" data-version={release.version}>
          <h3>
            {release.version} <span className="muted">{dateFormat.format(new Date(`${release.date}T00:00:00Z`))}</span>
          </h3>
          <ul>
            {release.changes.map((change) => (
              <li key={change.id}>
                <strong>{t(TYPE_KEYS[change.type]!)}</strong> {change.text[language] ?? change.text.en}
              </li>
            ))}
          </ul>
        </section>
      ))}
    </Modal>
  );
}
