import { describe, expect, it } from 'vitest';
import { createInitialVaultDocument, type Rec, type VaultDocument } from './document.ts';
import {
  MAX_VAULT_TRANSFER_BYTES,
  convertWorkspaceBackup,
  parseTransferCsv,
  parseVaultTransfer,
  retargetVaultTransfer,
  serializeVaultTransfer,
  utf8ByteLength,
} from './transfer.ts';

const NOW = Date.parse('2026-12-01T10:00:00.000Z');
const INVALID = 'INVALID_PRIVATE_VAULT_TRANSFER';

/** A document with the awkward texts a CSV field must carry, nested values and an empty collection. */
function sampleDocument(): VaultDocument {
  const document = createInitialVaultDocument(
    { id: 'w-1', name: 'Dom „Kowalski”, "main"', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE', role: 'OWNER' },
    NOW,
  );
  document.portfolios = [{ id: 'p-1', name: 'Emerytura', createdAt: '2026-01-01T00:00:00.000Z' }];
  document.accounts = [{ id: 'a-1', name: 'IKE, "broker"', portfolioId: 'p-1', ownerPersonId: null, supportedCurrencies: ['PLN', 'USD'], createdAt: '2026-01-01T00:00:00.000Z' }];
  document.transactions = [
    { id: 't-1', accountId: 'a-1', type: 'BUY', occurredAt: '2026-02-01T09:00:00.000Z', quantity: '10', unitPrice: '50.5', ticker: 'PKO', exchangeCode: 'WSE', comment: 'line one\r\nline two\n"quoted",😀' },
    { id: 't-2', accountId: 'a-1', type: 'SELL', occurredAt: '2026-03-01T09:00:00.000Z', quantity: '4', saleAllocations: [{ purchaseTransactionId: 't-1', quantity: '4' }] },
  ];
  document.currentQuotes = { 'WSE:PKO:PLN': { price: '52', at: '2026-11-30T16:00:00.000Z' }, 'WSE:OLD:PLN': null };
  document.marketDataCursor = '18446744073709551617';
  document.history = { state: 'RUNNING', invalidatedFrom: '2026-02-01', scheduledFor: null, startedAt: '2026-12-01T09:59:00.000Z' };
  document.pendingServerPersonCleanupIds = ['person-gone'];
  return document;
}

const csvLine = (...fields: string[]) => fields.map((f) => `"${f.replace(/"/g, '""')}"`).join(',');
const HEADER = csvLine('section', 'kind', 'index', 'json');
const MANIFEST = csvLine('$manifest', 'value', '', '{"format":"tallowmere-private-vault","formatVersion":1,"exportedAt":"2026-12-01T10:00:00.000Z"}');

/** The CSV export of the sample document with its records changed by `edit`. */
function editedCsv(edit: (records: string[]) => string[]): string {
  const text = serializeVaultTransfer(sampleDocument(), 'csv', NOW).slice(1);
  return edit(text.split('\r\n')).join('\r\n');
}

describe('transfer file round trip', () => {
  it.each(['json', 'csv'] as const)('a %s export reads back as the same document', (format) => {
    const document = sampleDocument();
    const text = serializeVaultTransfer(document, format, NOW);
    expect(parseVaultTransfer(text)).toEqual(document);
  });

  it('writes the manifest and the CSV records as the format fixes them', () => {
    const json = JSON.parse(serializeVaultTransfer(sampleDocument(), 'json', NOW));
    expect(Object.keys(json)).toEqual(['format', 'formatVersion', 'exportedAt', 'vault']);
    expect(json.exportedAt).toBe('2026-12-01T10:00:00.000Z');
    expect(serializeVaultTransfer(sampleDocument(), 'json', NOW)).toContain('\n  "formatVersion": 1,\n');

    const csv = serializeVaultTransfer(sampleDocument(), 'anything-else', NOW);
    expect(csv.startsWith('\uFEFF' + HEADER + '\r\n' + MANIFEST + '\r\n')).toBe(true);
    expect(csv.endsWith('\r\n')).toBe(false);
    const records = csv.slice(1).split('\r\n');
    // An empty collection has only its "array" record; elements follow theirs in order.
    expect(records).toContain(csvLine('benchmarks', 'array', '', '[]'));
    expect(records.some((r) => r.startsWith('"benchmarks","item"'))).toBe(false);
    const accounts = records.indexOf(csvLine('accounts', 'array', '', '[]'));
    expect(records[accounts + 1]).toBe(csvLine('accounts', 'item', '0', JSON.stringify(sampleDocument().accounts[0])));
    expect(records).toContain(csvLine('version', 'value', '', '1'));
  });

  it('reads a CSV file without its byte-order mark and a JSON file behind white space', () => {
    const document = sampleDocument();
    expect(parseVaultTransfer(serializeVaultTransfer(document, 'csv', NOW).slice(1))).toEqual(document);
    expect(parseVaultTransfer(' \r\n\t' + serializeVaultTransfer(document, 'json', NOW))).toEqual(document);
    expect(parseVaultTransfer('\uFEFF' + serializeVaultTransfer(document, 'json', NOW))).toEqual(document);
  });
});

describe('refused transfer files', () => {
  const itemsOf = (records: string[], section: string) => records.filter((r) => r.startsWith(`"${section}","item"`));
  const cases: Array<[string, () => string]> = [
    ['items skipping an index', () => editedCsv((r) => r.filter((line) => line !== itemsOf(r, 'assetClasses')[0]))],
    ['an item record before its array record', () => editedCsv((r) => {
      const array = r.indexOf(csvLine('transactions', 'array', '', '[]'));
      const copy = [...r];
      const [arrayRecord] = copy.splice(array, 1);
      copy.splice(array + 1, 0, arrayRecord);
      return copy;
    })],
    ['an item index written as "00"', () => editedCsv((r) => r.map((line) => line.replace('"portfolios","item","0"', '"portfolios","item","00"')))],
    ['a record of five fields', () => editedCsv((r) => [...r, csvLine('extra', 'value', '', '1', 'x')])],
    ['a record of three fields', () => editedCsv((r) => [...r, csvLine('extra', 'value', '')])],
    ['a section named __proto__', () => editedCsv((r) => [...r, csvLine('__proto__', 'value', '', '{"polluted":true}')])],
    ['a section named constructor', () => editedCsv((r) => [...r, csvLine('constructor', 'value', '', '1')])],
    ['a section given twice', () => editedCsv((r) => [...r, csvLine('version', 'value', '', '1')])],
    ['a second manifest', () => editedCsv((r) => [...r, MANIFEST])],
    ['no manifest', () => editedCsv((r) => r.filter((line) => line !== r[1]))],
    ['a value record with an index', () => editedCsv((r) => r.map((line) => line.replace('"version","value",""', '"version","value","0"')))],
    ['an array record that is not empty', () => editedCsv((r) => r.map((line) => (line === csvLine('benchmarks', 'array', '', '[]') ? csvLine('benchmarks', 'array', '', '[1]') : line)))],
    ['an unknown kind', () => editedCsv((r) => [...r, csvLine('extra', 'object', '', '{}')])],
    ['an empty line between records', () => editedCsv((r) => [r[0], r[1], '', ...r.slice(2)])],
    ['a wrong header', () => editedCsv((r) => [csvLine('section', 'kind', 'index', 'value'), ...r.slice(1)])],
    ['JSON that does not parse', () => editedCsv((r) => [...r, csvLine('extra', 'value', '', '{oops')])],
    ['a quote inside an unquoted field', () => `${HEADER}\r\n${MANIFEST}\r\nver"sion,value,,1`],
    ['text after a closing quote', () => `${HEADER}\r\n${MANIFEST}\r\n"version"x,"value","","1"`],
    ['a quote left open', () => `${HEADER}\r\n${MANIFEST}\r\n"version,"value","","1"`],
    ['another format name', () => serializeVaultTransfer(sampleDocument(), 'json', NOW).replace('"tallowmere-private-vault"', '"other-format"')],
    ['format version 2', () => serializeVaultTransfer(sampleDocument(), 'json', NOW).replace('"formatVersion": 1', '"formatVersion": 2')],
    ['broken JSON', () => serializeVaultTransfer(sampleDocument(), 'json', NOW).slice(0, -1)],
    ['a document the validator refuses', () => {
      const document = sampleDocument();
      document.transactions[0].accountId = 'no-such-account';
      return serializeVaultTransfer(document, 'csv', NOW);
    }],
    ['an empty file', () => ''],
  ];
  it.each(cases)('%s', (_name, text) => {
    expect(() => parseVaultTransfer(text())).toThrow(INVALID);
  });

  it('elements in order are collected, a gap after them is refused', () => {
    const base = serializeVaultTransfer(sampleDocument(), 'csv', NOW) + '\r\n' + csvLine('list', 'array', '', '[]') + '\r\n' + csvLine('list', 'item', '0', '1');
    expect(parseVaultTransfer(base + '\r\n' + csvLine('list', 'item', '1', '2')).list).toEqual([1, 2]);
    expect(() => parseVaultTransfer(base + '\r\n' + csvLine('list', 'item', '2', '3'))).toThrow(INVALID);
  });

  it('a __proto__ member inside a JSON value stays a plain member', () => {
    const document = sampleDocument();
    const text = serializeVaultTransfer(document, 'json', NOW).replace('"marketDataCursor"', '"__proto__": {"polluted": true}, "marketDataCursor"');
    const read = parseVaultTransfer(text) as Rec;
    expect(({} as Rec).polluted).toBeUndefined();
    expect(Object.getPrototypeOf(read)).toBe(Object.prototype);
  });
});

describe('CSV reader', () => {
  it.each([
    ['a,b\r\nc', [['a', 'b'], ['c']]],
    ['"a ""q"" b","x,y"\n"line\r\nbreak"', [['a "q" b', 'x,y'], ['line\r\nbreak']]],
    ['a\r\rb\r\n', [['a'], [''], ['b']]],
    ['""', [['']]],
    ['a,', [['a', '']]],
  ])('%j', (text, records) => {
    expect(parseTransferCsv(text)).toEqual(records);
  });
});

describe('the 128 MiB limit', () => {
  it('counts UTF-8 bytes as an encoder does', () => {
    for (const text of ['', 'abc', 'zażółć', '€ 😀', 'lone \ud800 high', 'lone \udc00 low', 'end \ud83d']) {
      expect(utf8ByteLength(text)).toBe(new TextEncoder().encode(text).length);
    }
  });

  it('reads a file of exactly the limit and refuses one byte more before parsing', () => {
    const text = serializeVaultTransfer(sampleDocument(), 'json', NOW);
    const padding = MAX_VAULT_TRANSFER_BYTES - utf8ByteLength(text);
    const atLimit = text + ' '.repeat(padding);
    expect(parseVaultTransfer(atLimit).workspace.id).toBe('w-1');
    expect(() => parseVaultTransfer(atLimit + ' ')).toThrow(INVALID);
    // One two-byte letter in place of a space crosses the limit as well.
    expect(() => parseVaultTransfer(text + 'ż' + ' '.repeat(padding - 1))).toThrow(INVALID);
  });
});

describe('importing into a new workspace', () => {
  it('overlays the new workspace, clears the server clean-up and makes a running rebuild due now', () => {
    const document = sampleDocument();
    const before = structuredClone(document);
    const registered = { id: 'w-new', name: 'Dom (copy)', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE', role: 'OWNER', isPublic: false };
    const ready = retargetVaultTransfer(document, registered, NOW + 5_000);
    expect(ready.workspace).toEqual({ ...document.workspace, ...registered });
    expect(ready.pendingServerPersonCleanupIds).toEqual([]);
    expect(ready.history).toEqual({ state: 'PENDING', invalidatedFrom: '2026-02-01', scheduledFor: '2026-12-01T10:00:05.000Z', startedAt: null });
    expect(ready.transactions).toEqual(document.transactions);
    expect(document).toEqual(before);
  });

  it('keeps a history that is not running and refuses an invalid document', () => {
    const document = sampleDocument();
    document.history = { state: 'READY', invalidatedFrom: null, scheduledFor: null, startedAt: null };
    expect(retargetVaultTransfer(document, { id: 'w-2', name: 'X', baseCurrency: 'PLN', timezone: 'UTC' }, NOW).history).toEqual(document.history);
    expect(() => retargetVaultTransfer({ ...document, version: 2 }, { id: 'w-2', name: 'X', baseCurrency: 'PLN', timezone: 'UTC' }, NOW)).toThrow(INVALID);
  });
});

/** A server backup of a small CLOUD workspace (instrument ids are the server's). */
function sampleBackup(): Rec {
  return {
    formatVersion: 1,
    workspace: { id: 42, name: 'Chmura', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', cashAssetClass: 'Gotówka' },
    instruments: [
      { id: 'ins-pko', exchangeCode: 'wse', ticker: 'pko', currency: 'pln', name: 'PKO BP', assetClass: 'Akcje' },
      { id: 'ins-vwce', exchangeCode: 'XETRA', ticker: 'VWCE', currency: 'EUR', name: 'Vanguard FTSE All-World', assetClass: 'ETF' },
    ],
    portfolios: [{ id: 'p-1', name: 'Main' }],
    accounts: [{ id: 'a-1', name: 'Broker', portfolioId: 'p-1' }],
    assetClasses: [{ id: 'c-1', name: 'Gotówka', targetPercent: '0' }],
    propertyTypes: [],
    properties: [],
    benchmarks: [],
    transactions: [
      { id: 't-dep', accountId: 'a-1', type: 'DEPOSIT', occurredAt: '2026-01-10T08:00:00.000Z', amount: '1000', currency: 'PLN' },
      { id: 't-buy', accountId: 'a-1', type: 'BUY', occurredAt: '2026-01-12T08:00:00.000Z', quantity: '10', currency: 'PLN', instrumentId: 'ins-pko' },
      { id: 't-sell', accountId: 'a-1', type: 'SELL', occurredAt: '2026-02-12T08:00:00.000Z', quantity: '4', currency: 'PLN', instrumentId: 'ins-pko' },
    ],
    lotAllocations: [{ saleTransactionId: 't-sell', purchaseTransactionId: 't-buy', quantity: '4' }],
    balanceSnapshots: [],
    wealthAssets: [{ id: 'wa-1', name: 'Car', valuations: [{ id: 'v-1', effectiveDate: '2025-12-31', value: '30000' }] }],
    currentQuotes: { 'ins-pko': { price: '52' } },
    firePlan: { expectedAnnualReturn: '5', desiredMonthlySpendingBaseDate: '2026-03-15T00:00:00Z', persisted: false },
    allocationPlan: { version: 3, configuration: { targets: [{ id: 'tg-1', instrumentIds: ['ins-vwce'] }], structure: { groups: [] } } },
  };
}

describe('server backup conversion', () => {
  it('folds instruments and lot allocations into the transactions by identity key', () => {
    const document = convertWorkspaceBackup(sampleBackup(), NOW) as Rec;
    const [deposit, buy, sell] = document.transactions;
    expect(deposit).toEqual(sampleBackup().transactions[0]);
    expect(buy).toMatchObject({ instrumentId: 'WSE:PKO:PLN', ticker: 'pko', exchangeCode: 'wse', instrumentCurrency: 'pln', instrumentName: 'PKO BP', assetClass: 'Akcje' });
    expect(buy.saleAllocations).toBeUndefined();
    expect(sell.saleAllocations).toEqual([{ purchaseTransactionId: 't-buy', quantity: '4' }]);
    expect(Object.keys(sell)[0]).toBe('saleAllocations');
    expect(document.currentQuotes).toEqual({ 'WSE:PKO:PLN': { price: '52' } });
    expect(document.allocationPlan).toMatchObject({ version: 3, targets: [{ id: 'tg-1', instrumentIds: ['XETRA:VWCE:EUR'] }], structure: { groups: [] } });
    expect(document.workspace).toMatchObject({ id: '42', name: 'Chmura' });
    expect(document.cashAssetClass).toBe('Gotówka');
    expect(document.firePlan).toEqual({ expectedAnnualReturn: '5', desiredMonthlySpendingBaseDate: '2026-03-15', persisted: true });
    expect(document.history).toEqual({ state: 'PENDING', invalidatedFrom: '2025-12-31', scheduledFor: '2026-12-01T10:00:00.000Z', startedAt: null });
    expect(document).toMatchObject({ version: 1, financingModelVersion: 1, updatedAt: '2026-12-01T10:00:00.000Z' });
    for (const consumed of ['formatVersion', 'instruments', 'lotAllocations']) expect(document).not.toHaveProperty(consumed);
  });

  it('fills in what a sparse backup leaves out', () => {
    const backup = sampleBackup();
    delete backup.lotAllocations;
    delete backup.firePlan;
    delete backup.allocationPlan;
    delete backup.wealthAssets;
    delete backup.workspace.id;
    delete backup.workspace.cashAssetClass;
    backup.transactions = backup.transactions.slice(0, 2);
    const document = convertWorkspaceBackup(backup, NOW) as Rec;
    expect(document.transactions.every((t: Rec) => t.saleAllocations === undefined)).toBe(true);
    expect(document.workspace.id).toBe('cloud-import');
    expect(document.cashAssetClass).toBe('Cash');
    expect(document.firePlan).toEqual({
      expectedAnnualReturn: '6', annualInflation: '2.5', safeWithdrawalRate: '4', desiredMonthlySpending: '8000', includePropertyIncome: true,
      contributionPhases: [], scenarioSettings: null, persisted: false, updatedAt: null,
    });
    expect(document).not.toHaveProperty('allocationPlan');
    expect(document.history.invalidatedFrom).toBe('2026-01-10');

    const empty = convertWorkspaceBackup({ ...backup, transactions: [], firePlan: { desiredMonthlySpendingBaseDate: '2026-02-30' } }, NOW) as Rec;
    expect(empty.history.invalidatedFrom).toBe('2026-12-01');
    expect(empty.firePlan.desiredMonthlySpendingBaseDate).toBe('2026-12-01');
  });

  const refusals: Array<[string, (b: Rec) => void]> = [
    ['a transaction naming an unknown instrument', (b) => (b.transactions[1].instrumentId = 'ins-missing')],
    ['two instruments with one id', (b) => (b.instruments[1].id = 'ins-pko')],
    ['an instrument without a ticker', (b) => (b.instruments[0].ticker = '')],
    ['an instrument with an empty id', (b) => (b.instruments[0].id = '')],
    ['format version 2', (b) => (b.formatVersion = 2)],
    ['no instrument list', (b) => delete b.instruments],
    ['a lot allocation that is not an object', (b) => b.lotAllocations.push('x')],
    ['a transaction that is not an object', (b) => b.transactions.push(null)],
    ['a document the validator refuses', (b) => (b.transactions[0].accountId = 'a-unknown')],
  ];
  it.each(refusals)('refuses %s', (_name, spoil) => {
    const backup = sampleBackup();
    spoil(backup);
    expect(() => convertWorkspaceBackup(backup, NOW)).toThrow(INVALID);
  });
});
