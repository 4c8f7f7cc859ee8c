// The error of every server or local-service call.

import type { TranslationKey } from '../i18n/dictionary';
import { documentLanguage } from '../platform/languages';
import { localizeApiError } from '../i18n/localizeApiError';
import { translate } from '../i18n/translate';

export class ApiError extends Error {
  /** The error code (upper-case words joined by underscores) or null. */
  readonly code: string | null;
  readonly details: Record<string, unknown>;
  /** The text the server (or the local service) gave; `message` is its localised form. */
  readonly serverMessage: string;

  constructor(serverMessage: string, code: string | null = null, details: Record<string, unknown> = {}) {
    super(localizeApiError(code, serverMessage, details));
    this.name = 'ApiError';
    this.code = code;
    this.details = details;
    this.serverMessage = serverMessage;
  }
}

/**
 * An error the client raises itself, under a code the server never sends:
 * its text comes from the dictionary in the current language (the English
 * text stays the server message, as for any other error).
 */
export function clientApiError(code: string, key: TranslationKey): ApiError {
  const error = new ApiError(translate('en', key), code);
  error.message = translate(documentLanguage(), key);
  return error;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

function messageText(value: unknown): string | null {
  if (typeof value === 'string') return value;
  if (Array.isArray(value) && value.every((v) => typeof v === 'string')) return value.join(' ');
  return null;
}

/** Builds the error of an error answer: an `error` object, or the same members at the top level. */
export function apiErrorFromBody(body: unknown, fallback: string): ApiError {
  const root = isRecord(body) ? body : {};
  const inner = isRecord(root.error) ? root.error : {};
  const message = messageText(inner.message) ?? messageText(root.message) ?? fallback;
  const code = typeof inner.code === 'string' ? inner.code : typeof root.code === 'string' ? root.code : null;
  const details = isRecord(inner.details) ? inner.details : isRecord(root.details) ? root.details : {};
  return new ApiError(message, code, details);
}

/**
 * Turns an error that crossed the vault-worker boundary back into an error
 * object: an "ApiError"-named value that lost its class becomes an `ApiError`
 * again (so its text is localised); other errors pass unchanged; any other
 * value becomes a plain error with its text.
 */
export function restorePrivateVaultApiError(error: unknown): Error {
  if (error instanceof ApiError) return error;
  if (isRecord(error) && error.name === 'ApiError') {
    const text =
      typeof error.serverMessage === 'string' ? error.serverMessage : typeof error.message === 'string' ? error.message : '';
    return new ApiError(text, typeof error.code === 'string' ? error.code : null, isRecord(error.details) ? error.details : {});
  }
  if (error instanceof Error) return error;
  return new Error(String(error));
}
