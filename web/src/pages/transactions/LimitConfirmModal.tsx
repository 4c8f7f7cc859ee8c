// The question a deposit over (or without) the contribution limit asks before
// it is saved.

import { useI18n } from '../../i18n/I18nProvider';
import { Button } from '../../ui/basics';
import { Modal } from '../../ui/Modal';

export function LimitConfirmModal({ text, onAnswer }: { text: string; onAnswer: (save: boolean) => void }) {
  const { t } = useI18n();
  return (
    <Modal
      title={t('transactions.limitConfirmTitle')}
      onClose={() => onAnswer(false)}
      footer={
        <>
          <Button variant="secondary" onClick={() => onAnswer(false)}>
            {t('transactions.cancel')}
          </Button>
          <Button onClick={() => onAnswer(true)}>{t('transactions.saveAnyway')}</Button>
        </>
      }
    >
      <p>{text}</p>
    </Modal>
  );
}
