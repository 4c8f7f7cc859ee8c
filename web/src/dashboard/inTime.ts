// "In 1 year and 2 months": the time until a future month, in the dashboard's
// four languages.

import type { Language } from '../platform/languages';
import { pickPlural } from '../i18n/plural';

export function inTimeText(language: Language, years: number, months: number): string {
  switch (language) {
    case 'pl':
      return `za ${years} ${pickPlural('pl', years, { one: 'rok', few: 'lata', many: 'lat' })} i ${months} mies.`;
    case 'de':
      return `in ${years} ${years === 1 ? 'Jahr' : 'Jahren'} und ${months} ${months === 1 ? 'Monat' : 'Monaten'}`;
    case 'fr':
      return `dans ${years} ${years === 1 ? 'an' : 'ans'} et ${months} mois`;
    default:
      return `in ${years} ${years === 1 ? 'year' : 'years'} and ${months} ${months === 1 ? 'month' : 'months'}`;
  }
}
