import { useI18n } from '../i18n/I18nProvider';

/** Shown while the session is restored at start. */
export function SessionSplash() {
  const { t } = useI18n();
  return (
    <div className="app-splash" role="status" aria-busy="true">
      {t('common.restoringSession')}
    </div>
  );
}
