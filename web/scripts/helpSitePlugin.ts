// Vite plugin: writes the help centre (its pages, the release history feed
// "help/changelog.json" from the same source as the embedded copy, and the
// search index under "help/pagefind/") into the build output.

import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import * as pagefind from 'pagefind';
import type { Plugin } from 'vite';
import { helpSitePages } from '../../server/src/site/help/render.ts';
import { EMBEDDED_CHANGELOG } from '../src/help/embeddedChangelog.ts';

export async function writeHelpSite(outDir: string): Promise<void> {
  const root = join(outDir, 'help');
  const { index, errors } = await pagefind.createIndex({ keepIndexUrl: false });
  if (!index) throw new Error(`The help search index could not be started: ${errors.join('; ')}`);
  try {
    for (const page of helpSitePages(EMBEDDED_CHANGELOG)) {
      const file = join(root, page.path);
      mkdirSync(dirname(file), { recursive: true });
      writeFileSync(file, page.html);
      if (page.indexed) {
        const added = await index.addHTMLFile({ url: `/${page.path.replace(/index\.html$/, '')}`, content: page.html });
        if (added.errors.length) throw new Error(`Help page ${page.path} was not indexed: ${added.errors.join('; ')}`);
      }
    }
    writeFileSync(join(root, 'changelog.json'), JSON.stringify(EMBEDDED_CHANGELOG));
    const written = await index.writeFiles({ outputPath: join(root, 'pagefind') });
    if (written.errors.length) throw new Error(`The help search index was not written: ${written.errors.join('; ')}`);
  } finally {
    await pagefind.close();
  }
}

export function helpSite(): Plugin {
  let outDir = 'dist';
  return {
    name: 'help-site',
    apply: 'build',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    async closeBundle() {
      await writeHelpSite(outDir);
    },
  };
}
