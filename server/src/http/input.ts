// Checks for request bodies: every field is read through these so that bad
// input gets a clear 400 answer naming the field.

import { badRequest } from './errors.ts';

export type Body = Record<string, unknown>;

export function asObject(value: unknown): Body {
  if (value === null || value === undefined) return {};
  if (typeof value !== 'object' || Array.isArray(value)) {
    throw badRequest('The request body must be a JSON object.');
  }
  return value as Body;
}

interface StringRule {
  min?: number;
  max?: number;
  trim?: boolean;
  message?: string;
}

export function requiredString(body: Body, field: string, rule: StringRule = {}): string {
  const value = optionalString(body, field, rule);
  if (value === null || value.length === 0) {
    throw badRequest(rule.message ?? `The field "${field}" is required.`, 'VALIDATION_FAILED', { field });
  }
  return value;
}

export function optionalString(body: Body, field: string, rule: StringRule = {}): string | null {
  const raw = body[field];
  if (raw === undefined || raw === null) return null;
  if (typeof raw !== 'string') {
    throw badRequest(rule.message ?? `The field "${field}" must be text.`, 'VALIDATION_FAILED', { field });
  }
  const value = rule.trim === false ? raw : raw.trim();
  if (rule.max !== undefined && value.length > rule.max) {
    throw badRequest(rule.message ?? `The field "${field}" is longer than ${rule.max} characters.`, 'VALIDATION_FAILED', { field });
  }
  if (rule.min !== undefined && value.length > 0 && value.length < rule.min) {
    throw badRequest(rule.message ?? `The field "${field}" needs at least ${rule.min} characters.`, 'VALIDATION_FAILED', { field });
  }
  return value;
}

export function optionalBoolean(body: Body, field: string): boolean | null {
  const raw = body[field];
  if (raw === undefined || raw === null) return null;
  if (typeof raw !== 'boolean') throw badRequest(`The field "${field}" must be true or false.`, 'VALIDATION_FAILED', { field });
  return raw;
}

const EMAIL = /^[^\s@<>()[\]\\,;:"]+@[^\s@<>()[\]\\,;:"]+\.[^\s@<>()[\]\\,;:"]+$/;

export function normalizeEmail(value: string): string {
  const email = value.trim().toLowerCase();
  if (email.length > 254 || !EMAIL.test(email)) {
    throw badRequest('Enter a valid email address.', 'INVALID_EMAIL', { field: 'email' });
  }
  return email;
}

/**
 * A return path is used only when it is an in-app path: one leading "/", not
 * "//", and no backslash, white space or control character.
 */
export function safeReturnPath(value: unknown, fallback = '/app'): string {
  if (typeof value !== 'string') return fallback;
  if (!value.startsWith('/') || value.startsWith('//')) return fallback;
  if (/[\\\s\u0000-\u001f\u007f]/.test(value)) return fallback;
  return value;
}
