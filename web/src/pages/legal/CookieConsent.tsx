// The cookie banner and the cookie settings dialog, mounted once at the root.
// The decision is the consent store's record; nothing renders until it is read.

import { useEffect, useId, useState } from 'react';
import { Link, useLocation } from 'react-router';
import {
  decideConsent,
  onConsentChanged,
  onOpenCookieSettings,
  persistAppearanceAfterConsent,
  readConsent,
  type ConsentRecord,
} from '../../platform/storage/consent';
import { useI18n } from '../../i18n';
import { Button, CloseButton } from '../../ui/basics';
import { Modal } from '../../ui/Modal';
import './legal.css';

type Loaded = { decision: ConsentRecord | null } | null;

export function CookieConsent() {
  const { t } = useI18n();
  const { pathname } = useLocation();
  const [loaded, setLoaded] = useState<Loaded>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [preferences, setPreferences] = useState(false);
  const titleId = useId();
  const checkboxId = useId();

  useEffect(() => {
    setLoaded({ decision: readConsent() });
    const offChanged = onConsentChanged((record) => setLoaded({ decision: record }));
    const offOpen = onOpenCookieSettings(() => {
      const decision = readConsent();
      setLoaded({ decision });
      setPreferences(decision?.preferences ?? false);
      setDialogOpen(true);
    });
    return () => {
      offChanged();
      offOpen();
    };
  }, []);

  if (loaded === null) return null;
  const { decision } = loaded;

  const decide = (accepted: boolean) => {
    const record = decideConsent(accepted);
    if (accepted) persistAppearanceAfterConsent();
    setLoaded({ decision: record });
    setDialogOpen(false);
  };
  const openDialog = () => {
    setPreferences(decision?.preferences ?? false);
    setDialogOpen(true);
  };
  const policyLink = (
    <Link className="cookie-consent-policy" to="/cookies">
      {t('legal.cookieConsent.policyLink')}
    </Link>
  );

  if (dialogOpen) {
    return (
      <Modal
        onClose={() => setDialogOpen(false)}
        canClose={decision !== null}
        ariaLabelledBy={titleId}
        className="cookie-consent-dialog"
        backdropClassName="cookie-consent-backdrop"
      >
        <header className="cookie-consent-dialog-header">
          <h2 id={titleId}>{t('legal.cookieConsent.title')}</h2>
          {decision !== null ? <CloseButton label={t('legal.cookieConsent.close')} onClick={() => setDialogOpen(false)} /> : null}
        </header>
        <p>{t('legal.cookieConsent.intro')}</p>
        <section className="cookie-consent-category">
          <div className="cookie-consent-category-head">
            <h3>{t('legal.cookieConsent.necessaryTitle')}</h3>
            <span className="cookie-consent-always">{t('legal.cookieConsent.alwaysActive')}</span>
          </div>
          <p>{t('legal.cookieConsent.necessaryText')}</p>
        </section>
        <section className="cookie-consent-category">
          <div className="cookie-consent-category-head">
            <label htmlFor={checkboxId}>
              <h3>{t('legal.cookieConsent.preferencesTitle')}</h3>
            </label>
            <input
              id={checkboxId}
              type="checkbox"
              checked={preferences}
              onChange={(event) => setPreferences(event.target.checked)}
            />
          </div>
          <p>{t('legal.cookieConsent.preferencesText')}</p>
        </section>
        <p>{policyLink}</p>
        <div className="cookie-consent-actions">
          <Button variant="secondary" onClick={() => decide(false)}>
            {t('legal.cookieConsent.rejectOptional')}
          </Button>
          <Button onClick={() => decide(preferences)}>{t('legal.cookieConsent.saveChoice')}</Button>
        </div>
      </Modal>
    );
  }

  if (decision === null) {
    return (
      <section className="cookie-consent-banner" role="region" aria-label={t('legal.cookieConsent.title')}>
        <h2>{t('legal.cookieConsent.title')}</h2>
        <p>
          {t('legal.cookieConsent.intro')} {policyLink}
        </p>
        <div className="cookie-consent-actions">
          <Button variant="secondary" onClick={() => decide(false)}>
            {t('legal.cookieConsent.rejectOptional')}
          </Button>
          <Button variant="secondary" onClick={openDialog}>
            {t('legal.cookieConsent.customise')}
          </Button>
          <Button onClick={() => decide(true)}>{t('legal.cookieConsent.acceptPreferences')}</Button>
        </div>
      </section>
    );
  }

  return pathname === '/' ? (
    <button type="button" className="cookie-consent-floating" onClick={openDialog}>
      {t('legal.cookieConsent.settingsButton')}
    </button>
  ) : null;
}
