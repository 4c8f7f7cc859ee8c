// "Edit instrument": renames an instrument and moves it to another asset class
// everywhere it is used.

import { useState } from 'react';
import type { HoldingRow } from '../../holdings/rows';
import { useI18n } from '../../i18n/I18nProvider';
import { Field } from '../../ui/basics';
import { assetClassLabel } from '../history/labels';
import { showToast } from '../../ui/toast';
import { InstrumentPatchDialog } from './InstrumentPatchDialog';

export const INSTRUMENT_NAME_MAX = 180;

/** The asset classes offered for an instrument: the workspace's own plus its current one, without repeats. */
export function assetClassOptions(workspaceClasses: readonly string[], current: string | null | undefined): string[] {
  const list = workspaceClasses.map((name) => name.trim()).filter(Boolean);
  const own = current?.trim();
  if (own && !list.includes(own)) list.push(own);
  return [...new Set(list)];
}

export interface InstrumentUpdate {
  id: string;
  name: string;
  assetClass: string;
}

export function EditInstrumentDialog({ row, assetClasses, workspaceId, token, onClose, onSaved }: {
  row: HoldingRow;
  assetClasses: readonly string[];
  workspaceId: string;
  token: string | null;
  onClose: () => void;
  onSaved: (update: InstrumentUpdate) => void;
}) {
  const { t } = useI18n();
  const [name, setName] = useState(row.name ?? '');
  const [assetClass, setAssetClass] = useState(row.assetClass ?? '');
  const options = assetClassOptions(assetClasses, row.assetClass);
  const valid = name.trim() !== '' && assetClass !== '';

  return (
    <InstrumentPatchDialog<Partial<InstrumentUpdate>>
      row={row}
      workspaceId={workspaceId}
      token={token}
      title={t('papers.editInstrument')}
      subtitle={t('papers.editInstrumentText')}
      saveLabel={t('papers.saveChanges')}
      valid={valid}
      body={() => ({ name: name.trim(), assetClass })}
      failedText={t('papers.instrumentUpdateFailed')}
      onPatched={(answer, id) => {
        onSaved({ id, name: answer?.name ?? name.trim(), assetClass: answer?.assetClass ?? assetClass });
        showToast(t('papers.instrumentUpdated'));
      }}
      onClose={onClose}
    >
      <Field label={t('papers.instrumentName')}>
        <input type="text" required autoFocus maxLength={INSTRUMENT_NAME_MAX} value={name} onChange={(event) => setName(event.target.value)} />
      </Field>
      <Field label={t('papers.assetClass')}>
        <select required value={assetClass} onChange={(event) => setAssetClass(event.target.value)}>
          {assetClass === '' ? <option value="" /> : null}
          {options.map((option) => <option key={option} value={option}>{assetClassLabel(option, t)}</option>)}
        </select>
      </Field>
    </InstrumentPatchDialog>
  );
}
