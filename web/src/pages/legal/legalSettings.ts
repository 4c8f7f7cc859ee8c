// Deployment settings of the legal pages: who operates the service (shown on
// the privacy page and named by one paragraph of the terms and of the cookie
// policy), and the addresses of the provider policies and legal sources.

const env = (import.meta as { env?: Record<string, string | undefined> }).env ?? {};

export interface OperatorIdentity {
  name: string;
  address: string;
  emailLocalPart: string;
  emailDomain: string;
  taxId: string;
  regon: string;
}

const FIELDS: readonly (keyof OperatorIdentity)[] = ['name', 'address', 'emailLocalPart', 'emailDomain', 'taxId', 'regon'];

/** The identity used when the deployment names none: the product name, nothing invented. */
export const UNSET_OPERATOR_IDENTITY: OperatorIdentity = {
  name: 'Brannoway',
  address: '',
  emailLocalPart: '',
  emailDomain: '',
  taxId: '',
  regon: '',
};

/**
 * The operator identity from its setting, a JSON object with the six fields
 * (VITE_OPERATOR_IDENTITY). Fields that are missing or not texts stay empty;
 * unreadable JSON gives the unset identity.
 */
export function operatorIdentityOf(raw: string | undefined): OperatorIdentity {
  if (!raw || raw.trim() === '') return UNSET_OPERATOR_IDENTITY;
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return UNSET_OPERATOR_IDENTITY;
  }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return UNSET_OPERATOR_IDENTITY;
  const identity = { ...UNSET_OPERATOR_IDENTITY };
  for (const field of FIELDS) {
    const value = (parsed as Record<string, unknown>)[field];
    if (typeof value === 'string' && value.trim() !== '') identity[field] = value.trim();
  }
  return identity;
}

export const operatorIdentity: OperatorIdentity = operatorIdentityOf(env.VITE_OPERATOR_IDENTITY);

/** The contact address as one text, for the paragraphs that name it; empty when either part is unset. */
export function operatorEmail(identity: OperatorIdentity): string {
  return identity.emailLocalPart && identity.emailDomain ? `${identity.emailLocalPart}@${identity.emailDomain}` : '';
}

/** Provider policies linked from the privacy page, in the order shown. */
export const PROVIDER_POLICY_LINKS: readonly { label: string; href: string }[] = [
  { label: 'Cloudflare', href: 'https://www.cloudflare.com/privacypolicy/' },
  { label: 'Google', href: 'https://policies.google.com/privacy' },
  { label: 'Microsoft', href: 'https://privacy.microsoft.com/privacystatement' },
  { label: 'Apple', href: 'https://www.apple.com/legal/privacy/' },
];
export const GDPR_URL = 'https://eur-lex.europa.eu/eli/reg/2016/679/oj';

/** Legal sources of the cookie policy. */
export const COOKIE_POLICY_SOURCES = {
  article399: 'https://isap.sejm.gov.pl/isap.nsf/DocDetails.xsp?id=WDU20240001221',
  eprivacy: 'https://eur-lex.europa.eu/eli/dir/2002/58/oj',
  gdpr: GDPR_URL,
  turnstile: 'https://developers.cloudflare.com/turnstile/',
} as const;
