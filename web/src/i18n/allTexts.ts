// Every language's texts at once, from the dictionary itself: for the unit
// tests and the build's prerendering, which render synchronously.

import { dictionary } from './dictionary';
import { LANGUAGES } from '../platform/languages';
import { installTexts } from './texts';

export function installAllTexts(): void {
  for (const language of LANGUAGES) {
    const entries: Record<string, string> = {};
    for (const [key, entry] of dictionary) entries[key] = entry[language];
    installTexts(language, 'all', entries);
  }
}
