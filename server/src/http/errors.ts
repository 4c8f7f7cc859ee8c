// Error answers of the API: `{ error: { message, code, details } }` with an HTTP status.

export class HttpError extends Error {
  readonly status: number;
  readonly code: string | null;
  readonly details: Record<string, unknown>;

  constructor(status: number, code: string | null, message: string, details: Record<string, unknown> = {}) {
    super(message);
    this.name = 'HttpError';
    this.status = status;
    this.code = code;
    this.details = details;
  }
}

export const badRequest = (message: string, code: string | null = 'VALIDATION_FAILED', details: Record<string, unknown> = {}) =>
  new HttpError(400, code, message, details);

export const unauthenticated = (message = 'Your session has expired. Please sign in again.') =>
  new HttpError(401, 'UNAUTHENTICATED', message);

export const forbidden = (code: string, message: string) => new HttpError(403, code, message);

export const notFound = (message = 'Not found.', code: string | null = 'NOT_FOUND') => new HttpError(404, code, message);
