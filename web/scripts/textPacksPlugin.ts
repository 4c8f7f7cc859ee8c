// Vite plugin: the dictionary's texts as one module per language and group
// ("virtual:texts/<language>/<group>", loaded by src/i18n/texts.ts), so a page
// downloads only the language it shows. The build writes each module from the
// dictionary evaluated once; the development server filters the dictionary
// itself. The build also fails when the first script uses a namespace whose
// texts are not in the "start" group.

import { resolve } from 'node:path';
import { runnerImport, type Plugin } from 'vite';
import type { Entry } from '../src/i18n/dictionary/types.ts';

const PREFIX = 'virtual:texts/';
const RESOLVED = '\0texts:';
const LANGUAGES = ['en', 'pl', 'de', 'fr'] as const;

type TextGroupModule = typeof import('../src/i18n/textGroups.ts');

interface Evaluated {
  dictionary: ReadonlyMap<string, Entry>;
  textGroupOf: TextGroupModule['textGroupOf'];
}

/** The entry chunk and every chunk it imports statically: what a page downloads before its first render. */
export function firstScripts(chunks: ReadonlyArray<{ fileName: string; imports: readonly string[] }>, entry: string): Set<string> {
  const byName = new Map(chunks.map((chunk) => [chunk.fileName, chunk]));
  const first = new Set<string>();
  const visit = (name: string) => {
    if (first.has(name)) return;
    first.add(name);
    for (const imported of byName.get(name)?.imports ?? []) visit(imported);
  };
  visit(entry);
  return first;
}

export function textPacks(): Plugin {
  let root = '.';
  let building = false;
  let evaluated: Promise<Evaluated> | null = null;
  const evaluate = () =>
    (evaluated ??= Promise.all([
      runnerImport<{ dictionary: ReadonlyMap<string, Entry> }>(resolve(root, 'src/i18n/dictionary/index.ts'), { configFile: false, logLevel: 'error' }),
      runnerImport<TextGroupModule>(resolve(root, 'src/i18n/textGroups.ts'), { configFile: false, logLevel: 'error' }),
    ]).then(([dictionary, groups]) => ({ dictionary: dictionary.module.dictionary, textGroupOf: groups.module.textGroupOf })));

  return {
    name: 'text-packs',
    configResolved(config) {
      root = config.root;
      building = config.command === 'build';
    },
    buildStart() {
      evaluated = null;
    },
    resolveId(id) {
      if (!id.startsWith(PREFIX)) return null;
      const [language, group] = id.slice(PREFIX.length).split('/');
      if (!(LANGUAGES as readonly string[]).includes(language) || !['start', 'app', 'console'].includes(group)) return null;
      return `${RESOLVED}texts-${language}-${group}`;
    },
    async load(id) {
      if (!id.startsWith(RESOLVED)) return null;
      const [, language, group] = id.slice(RESOLVED.length).split('-');
      if (!building) {
        return [
          `import { dictionary } from ${JSON.stringify(resolve(root, 'src/i18n/dictionary/index.ts'))};`,
          `import { textGroupOf } from ${JSON.stringify(resolve(root, 'src/i18n/textGroups.ts'))};`,
          'const texts = {};',
          `for (const [key, entry] of dictionary) if (textGroupOf(key) === ${JSON.stringify(group)}) texts[key] = entry[${JSON.stringify(language)}];`,
          'export default texts;',
        ].join('\n');
      }
      const { dictionary, textGroupOf } = await evaluate();
      const texts: Record<string, string> = {};
      for (const [key, entry] of dictionary) if (textGroupOf(key) === group) texts[key] = entry[language as (typeof LANGUAGES)[number]];
      // A string parsed as JSON is read faster than the same object written as a literal.
      return `export default JSON.parse(${JSON.stringify(JSON.stringify(texts))});`;
    },
    async generateBundle(_options, bundle) {
      const chunks = Object.values(bundle).filter((file) => file.type === 'chunk');
      const entry = chunks.find((chunk) => chunk.isEntry && chunk.facadeModuleId?.endsWith('/index.html'));
      if (!entry) return;
      const dictionaryModule = resolve(root, 'src/i18n/dictionary/index.ts');
      const whole = chunks.filter((chunk) => chunk.moduleIds.includes(dictionaryModule));
      // Printed as well: the bundler reports only that the build stopped, not this hook's message.
      const fail = (message: string): never => {
        console.error(message);
        return this.error(message);
      };
      if (whole.length > 0) fail(`The whole dictionary is bundled into ${whole.map((chunk) => chunk.fileName).join(', ')}: load texts through src/i18n/texts.ts.`);
      // The first script and what it imports statically must use only the "start" texts.
      const byName = new Map(chunks.map((chunk) => [chunk.fileName, chunk]));
      const first = firstScripts(chunks, entry.fileName);
      const { dictionary, textGroupOf } = await evaluate();
      const namespaces = new Set([...dictionary.keys()].map((key) => key.slice(0, key.indexOf('.'))));
      const outside = [...namespaces].filter((namespace) => textGroupOf(`${namespace}.x`) !== 'start');
      const modules = [...first].flatMap((name) => Object.entries(byName.get(name)?.modules ?? {}));
      const users = new Map<string, string[]>();
      for (const namespace of outside) {
        const pattern = new RegExp(`[\`'"]${namespace}\\.[A-Za-z$]`);
        const found = modules.filter(([, module]) => module.code && pattern.test(module.code)).map(([id]) => id.slice(root.length + 1));
        if (found.length > 0) users.set(namespace, found);
      }
      if (users.size > 0) {
        const list = [...users].map(([namespace, ids]) => `  ${namespace}: ${ids.join(', ')}`).join('\n');
        const message = `The first script uses texts outside the "start" group (add the namespace to it in src/i18n/textGroups.ts, or load the module lazily):\n${list}`;
        fail(message);
      }
    },
  };
}
