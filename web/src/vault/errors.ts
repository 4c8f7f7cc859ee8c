// Errors of the Private Vault store and local service.

export const UNAVAILABLE_MESSAGE =
  'This Private Vault is not available in this browser profile. Open it on the device where it was created.';

export class PrivateVaultUnavailableError extends Error {
  constructor() {
    super(UNAVAILABLE_MESSAGE);
    this.name = 'PrivateVaultUnavailableError';
  }
}

/** An error whose message is a code or an English sentence, with an optional `code`. */
export class VaultError extends Error {
  readonly code: string | null;
  constructor(message: string, code: string | null = null) {
    super(message);
    this.code = code;
  }
}

export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}

export function errorCode(error: unknown): string | null {
  const code = typeof error === 'object' && error !== null ? (error as { code?: unknown }).code : undefined;
  return typeof code === 'string' ? code : null;
}
