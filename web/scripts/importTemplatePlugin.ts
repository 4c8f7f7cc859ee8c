// Vite plugin: writes the universal import template workbook into the build output.

import type { Plugin } from 'vite';
import { buildTemplateWorkbook } from '../src/imports/workbook.ts';

export function importTemplateWorkbook(): Plugin {
  return {
    name: 'import-template-workbook',
    apply: 'build',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'imports/tallowmere-import-template.xlsx', source: buildTemplateWorkbook() });
    },
  };
}
