// The error a statement reader raises for a file it cannot read as a whole.

export class BrokerImportError extends Error {
  readonly code: string;

  constructor(code: string, message: string) {
    super(message);
    this.name = 'BrokerImportError';
    this.code = code;
  }
}

/** Largest file any reader accepts; bigger files are refused before parsing. */
export const MAX_IMPORT_FILE_BYTES = 20 * 1024 * 1024;

export const FILE_TOO_LARGE_MESSAGE = 'The file is larger than 20 MiB. Split it into smaller files and import them one by one.';

/** Refuses a file over the size limit before any parsing work starts. */
export function assertImportFileSize(size: number): void {
  if (size > MAX_IMPORT_FILE_BYTES) throw new BrokerImportError('FILE_TOO_LARGE', FILE_TOO_LARGE_MESSAGE);
}
