// Time zones and currencies the platform supports, the defaults for a new
// workspace, and the safe file names of downloads and exports.

export function supportedTimeZones(): string[] {
  const intl = Intl as unknown as { supportedValuesOf?: (key: string) => string[] };
  const zones = intl.supportedValuesOf?.('timeZone') ?? [];
  return zones.includes('UTC') ? zones : ['UTC', ...zones];
}

export function supportedCurrencies(): string[] {
  const intl = Intl as unknown as { supportedValuesOf?: (key: string) => string[] };
  return intl.supportedValuesOf?.('currency') ?? ['EUR', 'PLN', 'USD'];
}

export const timeZoneLabel = (zone: string) => zone.replace(/_/g, ' ');

export function currencyLabel(code: string, language: string): string {
  try {
    const name = new Intl.DisplayNames([language], { type: 'currency' }).of(code);
    return name && name !== code ? `${code} — ${name}` : code;
  } catch {
    return code;
  }
}

/** The browser's time zone when it is supported, else "UTC". */
export function defaultTimeZone(zones: readonly string[] = supportedTimeZones()): string {
  let zone = 'UTC';
  try {
    zone = Intl.DateTimeFormat().resolvedOptions().timeZone ?? 'UTC';
  } catch {
    zone = 'UTC';
  }
  return zones.includes(zone) ? zone : 'UTC';
}

/** PLN for Warsaw, EUR for the rest of Europe, else USD. */
export function defaultCurrencyForZone(zone: string): string {
  if (zone === 'Europe/Warsaw') return 'PLN';
  if (zone.startsWith('Europe/')) return 'EUR';
  return 'USD';
}

/** Letters and digits of the name (accents dropped), runs of anything else as "-", or "vault". */
export function safeExportName(name: string): string {
  const safe = name
    .normalize('NFKD')
    .replace(/[^A-Za-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
  return safe || 'vault';
}

/**
 * A file name handed over by the server, reduced to one safe name: no folder
 * parts, no control or reserved characters, no leading dots, at most 180
 * characters; the fallback when nothing usable is left.
 */
export function safeDownloadName(name: string | null | undefined, fallback: string): string {
  const base = (name ?? '').split(/[\\/]/).pop() ?? '';
  const cleaned = base
    .replace(/[\u0000-\u001f\u007f<>:"|?*]/g, '')
    .replace(/^[.\s]+/, '')
    .trim()
    .slice(0, 180);
  return cleaned || fallback;
}

/** Saves a blob under the name through a temporary link, whose address is revoked after `revokeAfterMs`. */
export function saveBlob(blob: Blob, fileName: string, revokeAfterMs = 1_000): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), revokeAfterMs);
}
