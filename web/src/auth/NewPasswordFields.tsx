// A new password and its confirmation (12 to 128 characters each).

import type { Ref } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import { Field } from '../ui/basics';

export interface NewPasswordFieldsProps {
  name: 'password' | 'newPassword';
  value: string;
  onChange: (value: string) => void;
  confirmation: string;
  onConfirmationChange: (value: string) => void;
  confirmationRef?: Ref<HTMLInputElement>;
}

export function NewPasswordFields({ name, value, onChange, confirmation, onConfirmationChange, confirmationRef }: NewPasswordFieldsProps) {
  const { t } = useI18n();
  const input = (fieldName: string, current: string, change: (v: string) => void, ref?: Ref<HTMLInputElement>) => (
    <input
      ref={ref}
      name={fieldName}
      type="password"
      autoComplete="new-password"
      required
      minLength={12}
      maxLength={128}
      value={current}
      onChange={(e) => change(e.target.value)}
    />
  );
  return (
    <>
      <Field label={t(name === 'password' ? 'auth.password' : 'auth.newPassword')} hint={t('auth.passwordLength')}>
        {input(name, value, onChange)}
      </Field>
      <Field label={t('auth.passwordConfirmation')}>
        {input('passwordConfirmation', confirmation, onConfirmationChange, confirmationRef)}
      </Field>
    </>
  );
}
