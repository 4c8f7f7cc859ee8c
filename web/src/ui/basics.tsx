// Thin wrappers that give the kit's classes and roles to common elements.

import {
  useEffect,
  useId,
  useRef,
  type ButtonHTMLAttributes,
  type InputHTMLAttributes,
  type ReactNode,
} from 'react';
import { Link } from 'react-router';
import { useI18n } from '../i18n/I18nProvider';
import { joinClasses, prefersReducedMotion } from './dom';
import { ArrowLeftIcon } from './icons';

export type ButtonVariant = 'primary' | 'secondary' | 'ghost' | 'danger' | 'link';

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
}

export function Button({ variant = 'primary', type = 'button', className, ...rest }: ButtonProps) {
  return <button type={type} className={joinClasses('ui-button', `ui-button-${variant}`, className)} {...rest} />;
}

export type Tone = 'neutral' | 'info' | 'success' | 'warning' | 'danger' | 'accent';

export function Badge({ tone = 'neutral', className, children }: { tone?: Tone; className?: string; children?: ReactNode }) {
  return <span className={joinClasses('ui-badge', `ui-badge-${tone}`, className)}>{children}</span>;
}

export interface CalloutProps {
  tone?: Exclude<Tone, 'neutral' | 'accent'>;
  title?: ReactNode;
  compact?: boolean;
  className?: string;
  children?: ReactNode;
}

export function Callout({ tone = 'info', title, compact = false, className, children }: CalloutProps) {
  const mark = tone === 'success' ? '✓' : tone === 'info' ? 'i' : '!';
  return (
    <aside
      className={joinClasses('ui-callout', `ui-callout-${tone}`, compact && 'ui-callout-compact', className)}
      role={tone === 'danger' ? 'alert' : 'status'}
    >
      <span className="ui-callout-mark" aria-hidden="true">
        {mark}
      </span>
      <div className="ui-callout-body">
        {title ? <strong className="ui-callout-title">{title}</strong> : null}
        <div className="ui-callout-copy">{children}</div>
      </div>
    </aside>
  );
}

export interface FieldProps {
  label: ReactNode;
  error?: ReactNode;
  hint?: ReactNode;
  className?: string;
  /** The small control of a table row or a list: compact height and radius, the label beside it. */
  compact?: boolean;
  /** The label is read out but not shown (a control under a column heading or in a toolbar). */
  hideLabel?: boolean;
  /**
   * The control's id, for a control that comes with buttons of its own (which a
   * wrapping label would name instead): the label then points at the control.
   */
  htmlFor?: string;
  children: ReactNode;
}

/** A label around its control, followed by the error (announced) or the hint. */
export function Field({ label, error, hint, className, compact = false, hideLabel = false, htmlFor, children }: FieldProps) {
  const classes = joinClasses('ui-field', compact && 'ui-field-compact', error ? 'ui-field-error' : null, className);
  const labelClasses = joinClasses('ui-field-label', hideLabel && 'visually-hidden');
  const message = error ? (
    <span className="ui-field-message" role="alert">
      {error}
    </span>
  ) : hint ? (
    <span className="ui-field-hint">{hint}</span>
  ) : null;
  if (htmlFor) {
    return (
      <div className={classes}>
        <label className={labelClasses} htmlFor={htmlFor}>
          {label}
        </label>
        {children}
        {message}
      </div>
    );
  }
  return (
    <label className={classes}>
      <span className={labelClasses}>{label}</span>
      {children}
      {message}
    </label>
  );
}

export interface SwitchRowProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'type' | 'title' | 'onChange'> {
  title: ReactNode;
  description?: ReactNode;
  checked: boolean;
  onChange: (checked: boolean) => void;
  stateLabels?: { on: ReactNode; off: ReactNode };
}

export function SwitchRow({ title, description, checked, onChange, disabled, className, stateLabels, ...rest }: SwitchRowProps) {
  return (
    <label className={joinClasses('ui-switch-row', disabled && 'is-disabled', className)}>
      <input
        {...rest}
        type="checkbox"
        role="switch"
        className="visually-hidden"
        checked={checked}
        disabled={disabled}
        aria-checked={checked}
        onChange={(event) => onChange(event.target.checked)}
      />
      <span className="ui-switch-copy">
        <span className="ui-switch-title">{title}</span>
        {description ? <span className="ui-switch-description">{description}</span> : null}
      </span>
      {stateLabels ? <span className="ui-switch-state">{checked ? stateLabels.on : stateLabels.off}</span> : null}
      <span className={joinClasses('ui-switch-control', checked && 'is-active')} aria-hidden="true">
        <span className="ui-switch-thumb" />
      </span>
    </label>
  );
}

export interface CloseButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  label?: string;
}

export function CloseButton({ label, className, ...rest }: CloseButtonProps) {
  const { t } = useI18n();
  const text = label ?? t('common.close');
  return (
    <button type="button" className={joinClasses('modal-close-button', className)} aria-label={text} title={text} {...rest}>
      ×
    </button>
  );
}

export function BackLink({ to, className, children }: { to: string; className?: string; children: ReactNode }) {
  return (
    <Link to={to} className={joinClasses('app-back-link', className)}>
      <ArrowLeftIcon />
      <span>{children}</span>
    </Link>
  );
}

export interface HeadingProps {
  title: ReactNode;
  subtitle?: ReactNode;
  actions?: ReactNode;
  className?: string;
}

export function PageHeading({ title, subtitle, actions, className }: HeadingProps) {
  return (
    <header className={joinClasses('page-heading app-page-heading', className)}>
      <div className="page-heading-copy">
        <h1>{title}</h1>
        {subtitle ? <p className="muted">{subtitle}</p> : null}
      </div>
      {actions ? <div className="page-heading-actions">{actions}</div> : null}
    </header>
  );
}

export function SectionHeader({ title, subtitle, actions, className }: HeadingProps) {
  return (
    <div className={joinClasses('content-section-header', className)}>
      <div className="content-section-copy">
        <h2>{title}</h2>
        {subtitle ? <p className="muted">{subtitle}</p> : null}
      </div>
      {actions ? <div className="content-section-actions">{actions}</div> : null}
    </div>
  );
}

export interface CardProps extends Omit<HeadingProps, 'title'> {
  title?: ReactNode;
  children?: ReactNode;
}

export function Card({ title, subtitle, actions, className, children }: CardProps) {
  const hasHeader = Boolean(title || subtitle || actions);
  return (
    <section className={joinClasses('rd-card', className)}>
      {hasHeader ? (
        <header className="rd-card-header">
          <div className="rd-card-heading">
            {title ? <h3 className="rd-card-title">{title}</h3> : null}
            {subtitle ? <p className="rd-card-subtitle">{subtitle}</p> : null}
          </div>
          {actions ? <div className="rd-card-actions">{actions}</div> : null}
        </header>
      ) : null}
      <div className="rd-card-body">{children}</div>
    </section>
  );
}

const CURRENCY_TAIL = /^(.*\S)[ \u00a0]([A-Z]{3})$/s;

/** Splits "1 234,56 PLN" into the amount and the currency code; null when the text has no code at its end. */
export function splitCurrencyCode(text: string): { amount: string; currency: string } | null {
  const match = CURRENCY_TAIL.exec(text);
  return match ? { amount: match[1], currency: match[2] } : null;
}

export interface KpiProps {
  label: ReactNode;
  value: ReactNode;
  meta?: ReactNode;
  hero?: boolean;
  className?: string;
}

export function Kpi({ label, value, meta, hero = false, className }: KpiProps) {
  const split = typeof value === 'string' ? splitCurrencyCode(value) : null;
  return (
    <div className={joinClasses('rd-kpi', hero && 'rd-kpi-hero', className)}>
      <span className="rd-kpi-label">{label}</span>
      <span className="rd-kpi-value">
        {split ? (
          <>
            <span className="rd-kpi-amount">{split.amount}</span>
            <span className="rd-kpi-currency">{split.currency}</span>
          </>
        ) : (
          value
        )}
      </span>
      {meta ? <span className="rd-kpi-meta">{meta}</span> : null}
    </div>
  );
}

export function InfoTip({ text, className }: { text: string; className?: string }) {
  return (
    <span className={joinClasses('rd-info-tip', className)} tabIndex={0} role="note" aria-label={text} data-tip={text}>
      i
    </span>
  );
}

export interface SegmentedOption<T extends string> {
  value: T;
  label: ReactNode;
  disabled?: boolean;
  title?: string;
}

export interface SegmentedControlProps<T extends string> {
  options: readonly SegmentedOption<T>[];
  value: T;
  onChange: (value: T) => void;
  ariaLabel: string;
  className?: string;
}

/** Keeps the pressed button in view inside a scrolling group, 4 pixels clear of the edges. */
function scrollPressedIntoView(group: HTMLElement): void {
  const pressed = group.querySelector<HTMLElement>('[aria-pressed="true"]');
  if (!pressed) return;
  const margin = 4;
  const start = pressed.offsetLeft - group.offsetLeft;
  const end = start + pressed.offsetWidth;
  let left: number | null = null;
  if (start - margin < group.scrollLeft) left = start - margin;
  else if (end + margin > group.scrollLeft + group.clientWidth) left = end + margin - group.clientWidth;
  if (left === null || typeof group.scrollTo !== 'function') return;
  group.scrollTo({ left: Math.max(0, left), behavior: prefersReducedMotion() ? 'auto' : 'smooth' });
}

export function SegmentedControl<T extends string>({ options, value, onChange, ariaLabel, className }: SegmentedControlProps<T>) {
  const groupRef = useRef<HTMLDivElement>(null);
  const previous = useRef(value);
  const id = useId();
  useEffect(() => {
    if (previous.current === value) return;
    previous.current = value;
    if (groupRef.current) scrollPressedIntoView(groupRef.current);
  }, [value]);
  return (
    <div ref={groupRef} className={joinClasses('rd-segmented', className)} role="group" aria-label={ariaLabel}>
      {options.map((option) => (
        <button
          key={`${id}-${option.value}`}
          type="button"
          className={joinClasses('rd-segmented-option', option.value === value && 'is-active')}
          aria-pressed={option.value === value}
          disabled={option.disabled}
          title={option.title}
          onClick={() => onChange(option.value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}
