// Brand marks: the logo link, the wordmark and the footer's year line.

import type { MouseEventHandler } from 'react';
import { Link } from 'react-router';
import { renderRichText } from '../i18n/richText';
import { joinClasses } from './dom';

export const PRODUCT_NAME = 'Brannoway';
const NAME_HEAD = 'Branno';
const NAME_TAIL = 'way';

/** The mark: a rounded square with a rising curve. */
export function BrandMark({ size = 28 }: { size?: number }) {
  return (
    <svg className="brand-mark" viewBox="0 0 512 512" width={size} height={size} aria-hidden="true" focusable="false">
      <rect width="512" height="512" rx="112" ry="112" fill="var(--color-landing-accent)" />
      <path
        d="M104 372 C 180 360, 220 300, 262 250 S 352 150, 408 136"
        fill="none"
        stroke="#ffffff"
        strokeWidth="44"
        strokeLinecap="round"
      />
      <circle cx="408" cy="136" r="30" fill="#ffffff" />
    </svg>
  );
}

export interface BrandLogoProps {
  className?: string;
  label?: string;
  to?: string;
  onClick?: MouseEventHandler<HTMLAnchorElement>;
}

export function BrandLogo({ className, label = PRODUCT_NAME, to = '/', onClick }: BrandLogoProps) {
  return (
    <Link to={to} className={joinClasses('brand-logo', className)} aria-label={label} onClick={onClick}>
      <BrandMark />
      <span className="brand-logo-name" aria-hidden="true" translate="no">
        {NAME_HEAD}
        <span className="brand-logo-accent">{NAME_TAIL}</span>
      </span>
    </Link>
  );
}

export function BrandWordmark({ className }: { className?: string }) {
  return (
    <span className={joinClasses('brand-wordmark', className)} translate="no">
      {PRODUCT_NAME}
    </span>
  );
}

/** A footer text in which "{year}" becomes the current year. */
export function FooterYearLine({ text, className }: { text: string; className?: string }) {
  const year = new Date().getFullYear();
  return (
    <p className={joinClasses('footer-year-line', className)}>
      {renderRichText(text, { year: <span data-current-year="">{year}</span> })}
    </p>
  );
}
