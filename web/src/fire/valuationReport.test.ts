import { describe, expect, it } from 'vitest';
import type { ReadinessIssue } from './readinessIssues';
import { holdingValuationNote, valuationIssueReport } from './valuationReport';

describe('valuationIssueReport', () => {
  it('reports tax groups per account by name, drops the generic one and merges pending into valuation', () => {
    const issues: ReadinessIssue[] = [
      { source: 'portfolio', quality: 'PROVISIONAL', message: 'FIRE_PORTFOLIO_QUOTES_PENDING', details: [{ instrumentId: 'i1', name: 'Alpha', accountId: 'a1', reason: 'PENDING' }] },
      { source: 'withdrawal-tax:a1', quality: 'ESTIMATED', message: 'FIRE_TAX_CONTEXT_INCOMPLETE', details: [{ transactionId: 't1', transactionDate: '2026-03-01', transactionType: 'SELL', quantity: '5', reason: 'SALE_EXCEEDS_PURCHASES' }] },
      { source: 'withdrawal-tax:a2', quality: 'ESTIMATED', message: 'FIRE_TAX_CONTEXT_INCOMPLETE', details: [{ instrumentId: 'i2', reason: 'POSITION_WITHOUT_VALUE' }] },
      { source: 'fire-capital', quality: 'ESTIMATED', message: 'FIRE_TAX_CONTEXT_INCOMPLETE' },
      { source: 'portfolio', quality: 'INCOMPLETE', message: 'FIRE_PORTFOLIO_QUOTES_INCOMPLETE', details: [{ instrumentId: 'i1', name: 'Alpha', accountId: 'a1', reason: 'NO_QUOTE' }, { instrumentId: 'i3', accountId: 'a2' }] },
    ];
    const report = valuationIssueReport(null, issues, new Map([['a1', 'Broker'], ['a2', 'IKE']]));
    expect(report.status).toBe('PARTIAL');
    expect(report.issues.map((i) => [i.problem, i.account])).toEqual([['PORTFOLIO_VALUATION', null], ['TAX_BASIS', 'Broker'], ['TAX_BASIS', 'IKE']]);
    const [valuation, tax] = report.issues;
    expect(valuation.codes).toEqual(['FIRE_PORTFOLIO_QUOTES_PENDING', 'FIRE_PORTFOLIO_QUOTES_INCOMPLETE']);
    expect(valuation.quality).toBe('INCOMPLETE');
    // Alpha in Broker once; the detail without a reason gets the empty-code reason of a valuation group.
    expect(valuation.items.map((i) => [i.instrument, i.account, i.reason])).toEqual([['Alpha', 'Broker', 'MARKET_DATA_PENDING'], [null, 'IKE', 'NO_PRICE']]);
    expect(tax.items[0]).toMatchObject({ account: 'Broker', transaction: { date: '2026-03-01', type: 'SELL', quantity: '5' }, reason: 'SALE_EXCEEDS_PURCHASES' });
    expect(tax.explanation).toMatch(/purchase cost of some holdings/);
    expect(report.issues[2].items[0].explanation).toBe('An open position has no current value, so its tax on withdrawal cannot be estimated.');
  });

  it('lists 40 of 45 details and counts the rest; keeps a given status; READY without issues', () => {
    const details = Array.from({ length: 45 }, (_, n) => ({ instrumentId: `i${n}`, reason: 'MISSING' }));
    const report = valuationIssueReport('STALE', [{ source: 'portfolio', quality: 'INCOMPLETE', message: 'FIRE_PORTFOLIO_QUOTES_INCOMPLETE', details }]);
    expect(report.status).toBe('STALE');
    expect(report.issues[0].items).toHaveLength(40);
    expect(report.issues[0].moreItems).toBe(5);
    expect(valuationIssueReport(undefined, [])).toEqual({ status: 'READY', issues: [] });
    const small = valuationIssueReport(null, [{ source: 'portfolio', quality: 'INCOMPLETE', message: 'X', details: details.slice(0, 40) }]);
    expect(small.issues[0]).not.toHaveProperty('moreItems');
  });
});

describe('holdingValuationNote', () => {
  it.each([
    [{ kind: 'CASH' }, 'COMPLETE', null],
    [{ kind: 'PAPER', valuationQuality: 'COMPLETE', priceDate: '2026-12-16' }, 'COMPLETE', null],
    [{ kind: 'PAPER', valuationQuality: 'MARKET_CLOSED' }, 'MARKET_CLOSED', null],
    [{ kind: 'PAPER', valuationQuality: 'USER_PROVIDED' }, 'USER_PROVIDED', 'MANUAL_PRICE'],
    [{ kind: 'PAPER', valuationQuality: 'PROVISIONAL', fallbackReason: 'CARRY_FORWARD' }, 'PROVISIONAL', 'OLD_PRICE'],
    [{ kind: 'PAPER', valuationQuality: 'PROVISIONAL', fallbackReason: 'SOMETHING_NEW' }, 'PROVISIONAL', 'ESTIMATED_PRICE'],
    [{ kind: 'PAPER', valuationQuality: 'INCOMPLETE' }, 'INCOMPLETE', 'NO_PRICE'],
  ])('%o → %s / %s', (row, quality, reason) => {
    const note = holdingValuationNote(row);
    expect(note.valuationQuality).toBe(quality);
    expect(note.valuationNote?.reason ?? null).toBe(reason);
    if (reason) expect(note.valuationNote?.explanation).toBeTruthy();
    if (row.kind === 'CASH') expect(note.priceDate).toBeNull();
  });
});
