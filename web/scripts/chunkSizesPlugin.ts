// Vite plugin: after a build, lists every script chunk with its compressed
// (gzip) size, and the scripts the sign-in page downloads first: the entry,
// what it imports statically, and the "start" texts of one language.

import { gzipSync } from 'node:zlib';
import type { Plugin } from 'vite';
import { firstScripts } from './textPacksPlugin.ts';

const kB = (bytes: number) => `${(bytes / 1000).toFixed(2)} kB`;

export function chunkSizes(): Plugin {
  return {
    name: 'chunk-sizes',
    apply: 'build',
    generateBundle(_options, bundle) {
      const chunks = Object.values(bundle).filter((file) => file.type === 'chunk');
      const entry = chunks.find((chunk) => chunk.isEntry && chunk.facadeModuleId?.endsWith('/index.html'));
      if (!entry) return;
      const gzip = new Map(chunks.map((chunk) => [chunk.fileName, gzipSync(chunk.code).length]));
      const first = firstScripts(chunks, entry.fileName);
      const width = Math.max(...chunks.map((chunk) => chunk.fileName.length));
      const lines = chunks
        .slice()
        .sort((a, b) => (gzip.get(b.fileName) ?? 0) - (gzip.get(a.fileName) ?? 0))
        .map((chunk) => `  ${chunk.fileName.padEnd(width)}  ${kB(chunk.code.length).padStart(12)}  gzip ${kB(gzip.get(chunk.fileName) ?? 0).padStart(11)}${first.has(chunk.fileName) ? '  (first)' : ''}`);
      const firstGzip = [...first].reduce((sum, name) => sum + (gzip.get(name) ?? 0), 0);
      const pack = (language: string) => chunks.find((chunk) => chunk.facadeModuleId === `\0texts:texts-${language}-start`);
      const perLanguage = ['en', 'pl', 'de', 'fr'].map((language) => {
        const texts = pack(language);
        return `${language} ${kB(firstGzip + (texts ? (gzip.get(texts.fileName) ?? 0) : 0))}`;
      });
      // Printed at every log level: the desktop build runs vite quietly (--logLevel warn) and still lists the sizes.
      console.log(
        [
          `Script chunks (${chunks.length}), largest compressed first:`,
          ...lines,
          `Sign-in page's first scripts, gzip: ${kB(firstGzip)} without texts; with one language's start texts: ${perLanguage.join(', ')}`,
        ].join('\n'),
      );
    },
  };
}
