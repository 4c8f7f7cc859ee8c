import { describe, expect, it } from 'vitest';
import {
  accountBody,
  draftFromAccount,
  emptyProgress,
  newAccountDraft,
  newPosition,
  positionBody,
  saveAccountDraft,
  withKind,
  withPositionType,
  type Account,
  type Send,
} from './model';

/** A fake server that records requests, answers ids and fails the requests a test names once. */
function fakeServer(failOnce: string[] = [], madePositions: Array<{ id: string }> = []) {
  const sent: Array<[string, string, unknown]> = [];
  let next = 0;
  const send: Send = async (method, path, body) => {
    sent.push([method, path, body]);
    const key = `${method} ${path} ${JSON.stringify(body ?? null)}`;
    const failure = failOnce.findIndex((pattern) => key.includes(pattern));
    if (failure >= 0) {
      failOnce.splice(failure, 1);
      throw new Error('refused');
    }
    if (method === 'GET') return madePositions;
    next += 1;
    return method === 'POST' ? { id: `srv-${next}` } : {};
  };
  return { sent, send };
}

const balanceDraft = () => {
  const draft = withKind({ ...newAccountDraft('p1', 'PLN'), name: ' Savings ' }, 'BALANCE', 'Main balance', null);
  const card = { ...withPositionType(newPosition('Card', null), 'CREDIT_CARD', 'PLN'), creditLimit: '5000' };
  return { ...draft, positions: [...draft.positions, card] };
};

describe('saving the account editor', () => {
  it('creates the account, then one POST per position in list order with the answered id', async () => {
    const server = fakeServer();
    await saveAccountDraft(balanceDraft(), null, emptyProgress(), server.send);
    expect(server.sent.map(([m, p]) => `${m} ${p}`)).toEqual([
      'POST /accounts',
      'GET /accounts/srv-1/balance-positions',
      'POST /accounts/srv-1/balance-positions',
      'POST /accounts/srv-1/balance-positions',
    ]);
    expect(server.sent[0][2]).toMatchObject({ name: 'Savings', kind: 'BALANCE', fractionalSharesEnabled: false, currencyConversionEnabled: false });
    expect(server.sent[0][2]).not.toHaveProperty('investmentAccountType');
    expect((server.sent[2][2] as { name: string }).name).toBe('Main balance');
    expect(server.sent[3][2]).toMatchObject({ name: 'Card', type: 'CREDIT_CARD', effect: 'LIABILITY', creditLimit: '5000' });
  });

  it('takes over the position the store made for the new account instead of adding a second one', async () => {
    const server = fakeServer([], [{ id: 'made-1' }]);
    await saveAccountDraft(balanceDraft(), null, emptyProgress(), server.send);
    expect(server.sent.map(([m, p]) => `${m} ${p}`)).toEqual([
      'POST /accounts',
      'GET /accounts/srv-1/balance-positions',
      'PATCH /accounts/srv-1/balance-positions/made-1',
      'POST /accounts/srv-1/balance-positions',
    ]);
    expect(server.sent[2][2]).toMatchObject({ name: 'Main balance' });
  });

  it('after a failed second position, the next save patches the account and posts only the missing position', async () => {
    const server = fakeServer(['"name":"Card"']);
    const draft = balanceDraft();
    const progress = emptyProgress();
    await expect(saveAccountDraft(draft, null, progress, server.send)).rejects.toThrow('refused');
    server.sent.length = 0;
    await saveAccountDraft(draft, null, progress, server.send);
    expect(server.sent.map(([m, p]) => `${m} ${p}`)).toEqual(['PATCH /accounts/srv-1', 'POST /accounts/srv-1/balance-positions']);
    expect(server.sent[1][2]).toMatchObject({ name: 'Card' });
  });

  it('deletes removed stored positions first (with history when they have balances), then patches the kept ones', async () => {
    const stored = {
      id: 'a1',
      name: 'Bank',
      kind: 'BALANCE',
      investmentAccountType: null,
      portfolioId: 'p1',
      ownerPersonId: null,
      ownerName: null,
      supportedCurrencies: ['PLN'],
      balancePositions: [
        { ...newPosition('Old', null), id: 'b1', isNew: undefined, balances: [{ currency: 'PLN', amount: '1', effectiveDate: '2026-01-01' }, { currency: 'EUR', amount: '2', effectiveDate: '2026-01-01' }] },
        { ...newPosition('Empty', null), id: 'b2', isNew: undefined, balances: [] },
        { ...newPosition('Kept', null), id: 'b3', isNew: undefined, balances: [] },
      ],
    } as unknown as Account;
    const draft = draftFromAccount(stored);
    draft.positions = draft.positions.filter((p) => p.id === 'b3');
    const server = fakeServer();
    await saveAccountDraft(draft, stored, emptyProgress('a1'), server.send);
    expect(server.sent.map(([m, p]) => `${m} ${p}`)).toEqual([
      'PATCH /accounts/a1',
      'DELETE /accounts/a1/balance-positions/b1?withHistory=true',
      'DELETE /accounts/a1/balance-positions/b2',
      'PATCH /accounts/a1/balance-positions/b3',
    ]);
  });
});

describe('position and account bodies', () => {
  it.each([
    ['LOAN to CASH drops the loan profile and becomes an asset', 'LOAN', 'CASH', 'ASSET', false],
    ['CASH to OTHER keeps the effect', 'CASH', 'OTHER', 'ASSET', false],
    ['LIABILITY stays for OTHER', 'CREDIT_CARD', 'OTHER', 'LIABILITY', false],
    ['CASH to MORTGAGE gets a profile and becomes a liability', 'CASH', 'MORTGAGE', 'LIABILITY', true],
  ])('%s', (_label, from, to, effect, hasLoan) => {
    const start = withPositionType(newPosition('P', null), from, 'PLN');
    const body = positionBody(withPositionType(start, to, 'PLN'));
    expect(body.effect).toBe(effect);
    expect('loanProfile' in body).toBe(hasLoan);
  });

  it('sends the fee only for OIPE and the type only for investment accounts', () => {
    const oipe = { ...newAccountDraft('p1', 'PLN'), name: 'A', investmentAccountType: 'OIPE', managementFeeAnnualPercent: '' };
    expect(accountBody(oipe)).toMatchObject({ managementFeeAnnualPercent: null, managementFeeIncludedInReturn: false, investmentAccountType: 'OIPE' });
    expect(accountBody({ ...oipe, investmentAccountType: 'IKE' })).not.toHaveProperty('managementFeeAnnualPercent');
  });
});
