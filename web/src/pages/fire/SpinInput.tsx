// The number field of the plan editor: − and + buttons, arrow keys (Shift for
// the large step), typed text applied at once when it is a number within the
// bounds, Enter or leaving the field commits, Escape restores.

import { useEffect, useId, useState, type KeyboardEvent } from 'react';
import { commitSpinValue, parseSpinText, stepSpinValue, type SpinField } from '../../fire/planConfig';
import type { Language } from '../../platform/languages';
import { Field } from '../../ui/basics';

export function spinText(value: number, precision: number, language: Language): string {
  if (!Number.isFinite(value)) return '';
  const text = String(Math.round(value * 10 ** precision) / 10 ** precision);
  return language === 'en' ? text : text.replace('.', ',');
}

export interface SpinInputProps {
  label: string;
  value: number;
  spin: SpinField;
  onChange: (value: number) => void;
  language: Language;
  unit?: string;
  disabled?: boolean;
  /** Shown instead of the value (amounts hidden). */
  masked?: boolean;
  testId?: string;
}

export function SpinInput({ label, value, spin, onChange, language, unit, disabled, masked, testId }: SpinInputProps) {
  const id = useId();
  const shown = masked ? '•••' : spinText(value, spin.precision, language);
  const [text, setText] = useState(shown);
  const [editing, setEditing] = useState(false);
  useEffect(() => {
    if (!editing) setText(shown);
  }, [shown, editing]);

  const commit = () => {
    const parsed = parseSpinText(text);
    const next = commitSpinValue(parsed ?? value, spin);
    setEditing(false);
    setText(spinText(next, spin.precision, language));
    if (next !== value) onChange(next);
  };
  const step = (direction: 1 | -1, large: boolean) => {
    const next = stepSpinValue(value, spin, direction, large);
    setEditing(false);
    if (next !== value) onChange(next);
  };
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      commit();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      setEditing(false);
      setText(shown);
    } else if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
      event.preventDefault();
      step(event.key === 'ArrowUp' ? 1 : -1, event.shiftKey);
    }
  };
  const readOnly = disabled || masked;
  return (
    <Field className="fire-spin" label={label} htmlFor={id}>
      <div className="fire-spin-control">
        <button type="button" aria-label={`− ${label}`} disabled={readOnly || value <= spin.min} onClick={(e) => step(-1, e.shiftKey)}>−</button>
        <input
          id={id}
          data-testid={testId}
          inputMode="decimal"
          value={text}
          readOnly={readOnly}
          onChange={(event) => {
            setEditing(true);
            setText(event.target.value);
            const parsed = parseSpinText(event.target.value);
            if (parsed !== null && parsed >= spin.min && parsed <= spin.max && parsed !== value) onChange(parsed);
          }}
          onBlur={() => (editing ? commit() : undefined)}
          onKeyDown={onKey}
        />
        <button type="button" aria-label={`+ ${label}`} disabled={readOnly || value >= spin.max} onClick={(e) => step(1, e.shiftKey)}>+</button>
        {unit ? <span className="fire-spin-unit">{unit}</span> : null}
      </div>
    </Field>
  );
}
