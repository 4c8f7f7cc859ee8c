// The loading and unavailable screens of the shared public view.

import { Link } from 'react-router';
import { LanguageControl, useI18n } from '../../i18n/I18nProvider';
import { BrandLogo } from '../../ui/Brand';

export function PublicLoading() {
  const { t } = useI18n();
  return (
    <div className="public-view-loading" role="status">
      {t('publicView.loading')}
    </div>
  );
}

export function PublicUnavailable() {
  const { t } = useI18n();
  return (
    <div className="public-view-unavailable">
      <header className="public-view-header">
        <BrandLogo />
        <LanguageControl compact />
      </header>
      <main className="public-view-unavailable-body">
        <div className="public-view-unavailable-mark" aria-hidden="true">
          ×
        </div>
        <h1>{t('publicView.unavailableTitle')}</h1>
        <p>{t('publicView.unavailableText')}</p>
        <Link to="/">{t('publicView.backHome')}</Link>
      </main>
    </div>
  );
}
