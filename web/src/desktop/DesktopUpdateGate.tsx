// The desktop program opens only after the release manifest confirmed that
// this version is still supported; an unsupported version must install the
// signed update first. In a browser the children render directly.

import { useEffect, useState, type ReactNode } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import { Badge, Button, Callout } from '../ui/basics';
import { BrandMark } from '../ui/Brand';
import { isDesktopApp } from './native';
import { checkDesktopCompatibility, forgetDesktopCompatibility, DOWNLOAD_PAGE_PATH, type Compatibility } from './releaseManifest';
import { SITE_ORIGINS } from './siteOrigins';
import { installRequiredUpdate, updateProgressWidth, UpdateUnavailableError } from './updateFlow';
import './desktopGate.css';

type GateState = { status: 'checking' } | { status: 'unavailable' } | Compatibility;

async function openInBrowser(url: string): Promise<void> {
  try {
    const opener = await import('./opener');
    await opener.openUrl(url);
  } catch (error) {
    console.warn('Brannoway could not open the download page.', error);
  }
}

export function DesktopUpdateGate({ children }: { children: ReactNode }) {
  if (!isDesktopApp()) return <>{children}</>;
  return <CompatibilityGate>{children}</CompatibilityGate>;
}

function CompatibilityGate({ children }: { children: ReactNode }) {
  const [state, setState] = useState<GateState>({ status: 'checking' });

  useEffect(() => {
    if (state.status !== 'checking') return;
    let live = true;
    checkDesktopCompatibility().then(
      (result) => live && setState(result),
      (error: unknown) => {
        console.warn('Brannoway could not verify this app version.', error);
        if (live) setState({ status: 'unavailable' });
      },
    );
    return () => {
      live = false;
    };
  }, [state.status]);

  if (state.status === 'ready') return <>{children}</>;
  if (state.status === 'checking') return <CheckingScreen />;
  if (state.status === 'unavailable') {
    return (
      <VerificationScreen
        onRetry={() => {
          forgetDesktopCompatibility();
          setState({ status: 'checking' });
        }}
      />
    );
  }
  return <RequiredScreen compatibility={state} />;
}

function CheckingScreen() {
  const { t } = useI18n();
  return (
    <main className="native-update-screen native-update-checking" aria-busy="true">
      <BrandMark size={56} />
      <p className="native-update-loading" role="status">
        {t('nativeUpdate.checking')}
      </p>
    </main>
  );
}

function VerificationScreen({ onRetry }: { onRetry: () => void }) {
  const { t } = useI18n();
  return (
    <main className="native-update-screen">
      <section className="native-update-card" role="alert">
        <BrandMark size={44} />
        <Badge tone="warning">{t('nativeUpdate.verificationBadge')}</Badge>
        <h1>{t('nativeUpdate.verificationTitle')}</h1>
        <p>{t('nativeUpdate.verificationCopy')}</p>
        <div className="native-update-actions">
          <Button onClick={onRetry}>{t('common.retry')}</Button>
          <Button variant="secondary" onClick={() => void openInBrowser(`${SITE_ORIGINS.current}${DOWNLOAD_PAGE_PATH}`)}>
            {t('nativeUpdate.manualDownload')}
          </Button>
        </div>
      </section>
    </main>
  );
}

function RequiredScreen({ compatibility }: { compatibility: Compatibility }) {
  const { t } = useI18n();
  const [updating, setUpdating] = useState(false);
  const [progress, setProgress] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const minimum = compatibility.manifest.minimumSupportedVersion;

  const update = async () => {
    setUpdating(true);
    setError(null);
    setProgress(null);
    try {
      await installRequiredUpdate(minimum, setProgress);
    } catch (failure) {
      setUpdating(false);
      if (failure instanceof UpdateUnavailableError) setError(t('nativeUpdate.packageUnavailable'));
      else {
        const message = failure instanceof Error ? failure.message : typeof failure === 'string' ? failure : '';
        setError(message || t('nativeUpdate.failed'));
      }
    }
  };

  return (
    <main className="native-update-screen">
      <section className="native-update-card" role="alert" aria-live="assertive">
        <BrandMark size={44} />
        <Badge tone="danger">{t('nativeUpdate.requiredBadge')}</Badge>
        <h1>{t('nativeUpdate.title')}</h1>
        <p>{t('nativeUpdate.copy')}</p>
        <dl className="native-update-versions">
          <div>
            <dt>{t('nativeUpdate.installedVersion')}</dt>
            <dd data-testid="native-update-installed">{compatibility.currentVersion}</dd>
          </div>
          <div>
            <dt>{t('nativeUpdate.minimumRequired')}</dt>
            <dd data-testid="native-update-minimum">{minimum}</dd>
          </div>
        </dl>
        {updating ? (
          <div className="native-update-progress">
            <div className="native-update-progress-track">
              <div className="native-update-progress-bar" style={{ width: `${updateProgressWidth(progress)}%` }} />
            </div>
            <p>{progress === null ? t('nativeUpdate.preparing') : t('nativeUpdate.downloading', { progress })}</p>
          </div>
        ) : null}
        {error ? (
          <Callout tone="danger" compact>
            <span data-testid="native-update-error">{error}</span>
          </Callout>
        ) : null}
        <div className="native-update-actions">
          <Button onClick={() => void update()} disabled={updating}>
            {updating ? t('nativeUpdate.updating') : t('nativeUpdate.updateNow')}
          </Button>
          <Button variant="secondary" disabled={updating} onClick={() => void openInBrowser(compatibility.manifest.downloadPageUrl)}>
            {t('nativeUpdate.manualDownload')}
          </Button>
        </div>
        <p className="native-update-note">{t('nativeUpdate.restartNotice')}</p>
      </section>
    </main>
  );
}
