import type { Language } from '../../platform/languages';

/** One dictionary entry: the same text in each of the four languages. */
export type Entry = Readonly<Record<Language, string>>;

/** The entries of one namespace, by name (a name may hold further dots). */
export type Namespace = Readonly<Record<string, Entry>>;
