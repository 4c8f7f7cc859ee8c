// The two import-format tools offered to paired AI applications, and their handler.

import { importFileFormat, type ImportFileFormat } from './format.ts';
import { TEMPLATE_TEXT_LIMIT, validateImportFile, type ImportFileValidation } from './template.ts';

export const IMPORT_FORMAT_TOOL_NOTICE =
  "Reference information about the Brannoway import file format. It contains no data from the user's workspace and nothing was saved.";

export interface ImportFormatToolDefinition {
  name: 'get_import_file_format' | 'validate_import_file';
  title: string;
  description: string;
  /** The tool's own input definition. */
  inputSchema: Record<string, unknown>;
  /** The input schema handed to AI clients. */
  clientInputSchema: Record<string, unknown>;
}

const VALIDATE_PROPERTIES = {
  csv: { type: 'string', description: `Whole CSV text including the header line, at most ${TEMPLATE_TEXT_LIMIT} characters.` },
  accountCurrency: {
    type: ['string', 'null'],
    description: 'Currency of the Brannoway account the file is meant for, such as PLN or EUR. Default PLN.',
  },
};

export const IMPORT_FORMAT_TOOLS: readonly ImportFormatToolDefinition[] = [
  {
    name: 'get_import_file_format',
    title: 'Import file format',
    description:
      'Specification of the Brannoway universal import template: column names and order, transaction types, date, number and currency rules, exchange codes, an example CSV and conversion tips. Use it to turn a bank or broker export (for example Saxo or mBank) into a file the user imports in Brannoway (Transactions → Import transactions → Brannoway template). Reads no user data and saves nothing.',
    inputSchema: { type: 'object', properties: {}, additionalProperties: false },
    clientInputSchema: { type: 'object', properties: {}, additionalProperties: false },
  },
  {
    name: 'validate_import_file',
    title: 'Validate import file',
    description:
      'Checks a generated Brannoway import CSV with the same rules as the importer and lists rows with errors and warnings. Reads no user data and saves nothing: the user imports the file in Brannoway (Transactions → Import transactions → Brannoway template).',
    inputSchema: { type: 'object', properties: VALIDATE_PROPERTIES, required: ['csv', 'accountCurrency'] },
    clientInputSchema: { type: 'object', properties: VALIDATE_PROPERTIES, required: ['csv'] },
  },
];

export type ImportFormatToolAnswer =
  | { ok: true; data: ImportFileFormat | ImportFileValidation; truncated: false }
  | { ok: false; error: string; code: 'INVALID_ARGUMENTS' | 'UNKNOWN_TOOL' };

/** Answers one call of an import-format tool by name and arguments. */
export function handleImportFormatTool(name: string, args: unknown): ImportFormatToolAnswer {
  const input = args !== null && typeof args === 'object' ? (args as Record<string, unknown>) : {};
  switch (name) {
    case 'get_import_file_format':
      return { ok: true, data: importFileFormat(), truncated: false };
    case 'validate_import_file': {
      const csv = input.csv;
      if (typeof csv !== 'string' || csv.trim() === '') {
        return { ok: false, error: 'Pass the whole CSV text in "csv".', code: 'INVALID_ARGUMENTS' };
      }
      const currency = typeof input.accountCurrency === 'string' ? input.accountCurrency : undefined;
      return { ok: true, data: validateImportFile(csv, currency), truncated: false };
    }
    default:
      return { ok: false, error: `Unknown tool: ${name}`, code: 'UNKNOWN_TOOL' };
  }
}
