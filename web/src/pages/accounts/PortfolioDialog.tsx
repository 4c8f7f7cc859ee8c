// Creating or renaming a portfolio. Portfolios cannot be deleted here.

import { useId, useState, type FormEvent } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { Button, CloseButton, Field } from '../../ui/basics';
import { Modal } from '../../ui/Modal';
import type { Portfolio } from './model';
import { apiMessage, workspaceCall } from './shared';

export interface PortfolioDialogProps {
  portfolio: Portfolio | null;
  workspaceId: string;
  token: string | null;
  onClose: () => void;
  onSaved: () => void;
}

export function PortfolioDialog({ portfolio, workspaceId, token, onClose, onSaved }: PortfolioDialogProps) {
  const { t } = useI18n();
  const titleId = useId();
  const [name, setName] = useState(portfolio?.name ?? '');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (saving || name.trim() === '') return;
    setSaving(true);
    setError(null);
    try {
      const body = { name: name.trim() };
      if (portfolio) await workspaceCall(workspaceId, 'PATCH', `/portfolios/${encodeURIComponent(portfolio.id)}`, body, token);
      else await workspaceCall(workspaceId, 'POST', '/portfolios', body, token);
      onSaved();
      onClose();
    } catch (failure) {
      setError(apiMessage(failure, t(portfolio ? 'accounts.portfolioUpdateFailed' : 'accounts.portfolioCreateFailed')));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Modal onClose={onClose} canClose={!saving} closeOnBackdrop ariaLabelledBy={titleId} className="portfolio-dialog">
      <form onSubmit={save}>
        <header className="modal-header">
          <h2 id={titleId}>{t(portfolio ? 'accounts.editPortfolio' : 'accounts.addPortfolio')}</h2>
          <CloseButton onClick={onClose} disabled={saving} />
        </header>
        <div className="modal-body">
          <Field label={t('accounts.portfolioName')}>
            <input name="portfolioName" required maxLength={120} value={name} placeholder={t('accounts.portfolioNamePlaceholder')} onChange={(e) => setName(e.target.value)} />
          </Field>
          {error ? (
            <p className="form-error" role="alert">
              {error}
            </p>
          ) : null}
        </div>
        <footer className="modal-footer">
          <Button variant="secondary" onClick={onClose} disabled={saving}>
            {t('accounts.cancel')}
          </Button>
          <Button type="submit" disabled={saving || name.trim() === ''}>
            {saving ? t('accounts.saving') : t('accounts.save')}
          </Button>
        </footer>
      </form>
    </Modal>
  );
}
