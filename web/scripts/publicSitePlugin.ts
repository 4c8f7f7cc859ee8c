// Vite plugin: writes the site root's "sitemap.xml" and "robots.txt" for the
// product web site named by VITE_SITE_DOMAIN (the local stand-in when unset).

import { writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { loadEnv, type Plugin } from 'vite';
import { robotsTxt, siteOriginOf, sitemapXml } from '../src/app/seo/publicPageHead.ts';

export function publicSiteFiles(): Plugin {
  let outDir = 'dist';
  let origin = siteOriginOf(undefined);
  return {
    name: 'public-site-files',
    apply: 'build',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
      origin = siteOriginOf(loadEnv(config.mode, config.envDir || config.root, 'VITE_').VITE_SITE_DOMAIN ?? process.env.VITE_SITE_DOMAIN);
    },
    closeBundle() {
      writeFileSync(join(outDir, 'sitemap.xml'), sitemapXml(origin));
      writeFileSync(join(outDir, 'robots.txt'), robotsTxt(origin));
    },
  };
}
