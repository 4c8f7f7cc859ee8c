import { describe, expect, it } from 'vitest';
import type { SummaryAccountRow } from '../../dashboard/summaryLoader';
import type { Account } from './model';
import { accountMetaMap, figuresOf, groupAccounts, searchRows, todayOf } from './overview';

const account = (id: string, over: Partial<Account>): Account => ({
  id, name: id, kind: 'INVESTMENT', investmentAccountType: 'STANDARD', portfolioId: 'p1', ownerPersonId: null, ownerName: null, supportedCurrencies: ['PLN'], ...over,
});
const row = (accountId: string, value: number, deposits: number, daily: number | null, portfolio = 'Main'): SummaryAccountRow => ({
  accountId, account: accountId, portfolio, accountValueBase: String(value), netDepositsBase: String(deposits), cashBase: '0', dailyChangeBase: daily === null ? null : String(daily),
});

describe('accounts overview', () => {
  const meta = accountMetaMap([
    account('ike', { ownerPersonId: 'person-1', ownerPerson: { id: 'person-1', name: 'Ala' } }),
    account('broker', { ownerName: '  Jan ' }),
    account('joint', {}),
    account('spare', {}),
    account('bank', { kind: 'BALANCE' }),
  ]);

  it('groups by person with accounts without owner under one "No owner" group, largest group first', () => {
    const groups = groupAccounts([row('ike', 100, 50, 1), row('broker', 50, 50, 1), row('joint', 70, 0, 2), row('spare', 40, 0, null)], 'person', meta, 'No owner');
    expect(groups.map((g) => [g.key, g.name, g.rows.map((r) => r.accountId)])).toEqual([
      ['none', 'No owner', ['joint', 'spare']],
      ['person-1', 'Ala', ['ike']],
      ['name:Jan', 'Jan', ['broker']],
    ]);
    // One row without a daily change makes the group's today unknown.
    expect(groups[0].figures.today).toBeNull();
    expect(groups[1].figures.today).toEqual({ change: 1, percent: (1 / 99) * 100 });
    expect(meta.has('bank')).toBe(false);
  });

  it('zero net deposits give no result percentage; the total is preferred over the row sums', () => {
    expect(figuresOf([row('joint', 70, 0, 2)]).resultPercent).toBeNull();
    const figures = figuresOf([row('ike', 100, 50, 1)], { accountValueBase: '300', netDepositsBase: '-200' });
    expect(figures).toMatchObject({ value: 300, deposits: -200, result: 500, resultPercent: 250 });
    expect(todayOf([row('a', 5, 0, 5)])).toEqual({ change: 5, percent: null });
  });

  it('searches account and portfolio names case-insensitively', () => {
    const rows = [row('Emerytura IKE', 1, 1, 0, 'Rodzina'), row('Broker', 1, 1, 0, 'Spekulacja')];
    expect(searchRows(rows, 'ike', 'pl').map((r) => r.accountId)).toEqual(['Emerytura IKE']);
    expect(searchRows(rows, 'SPEKU', 'pl').map((r) => r.accountId)).toEqual(['Broker']);
    expect(searchRows(rows, 'zzz', 'pl')).toEqual([]);
  });
});
