import type { Namespace } from './types';

export const home = {
  'estimator.yearOne': { en: 'year', pl: 'rok', de: 'Jahr', fr: 'an' },
  'estimator.yearFew': { en: 'years', pl: 'lata', de: 'Jahre', fr: 'ans' },
  'estimator.yearMany': { en: 'years', pl: 'lat', de: 'Jahre', fr: 'ans' },
  'estimator.yearOther': { en: 'years', pl: 'roku', de: 'Jahre', fr: 'ans' },
  'estimator.months': { en: 'mo.', pl: 'mies.', de: 'Mon.', fr: 'mois' },
  'footer.copyright': {
    en: '© {year} Brannoway. All rights reserved.',
    pl: '© {year} Brannoway. Wszelkie prawa zastrzeżone.',
    de: '© {year} Brannoway. Alle Rechte vorbehalten.',
    fr: '© {year} Brannoway. Tous droits réservés.',
  },
} as const satisfies Namespace;
