// The failure a tool raises to answer with its own message and code.

export class LocalToolUnavailableError extends Error {
  constructor(
    message: string,
    readonly code: string,
  ) {
    super(message);
    this.name = 'LocalToolUnavailableError';
  }
}
