import { describe, expect, it } from 'vitest';
import { fireNoticeGroups, fireNoticeIssues, fireQualityNotice, noticeAccountNames, noticeRowCount } from './qualityNotice';
import { groupReadinessIssues, normaliseValuationReason, type ReadinessIssue } from './readinessIssues';

const editor = { canEdit: true, returnTo: '/fire/plan?x=1', accountNames: new Map([['a1', 'Broker'], ['oipe', 'OIPE fund']]) };

describe('grouping readiness issues', () => {
  it('groups tax issues per account, drops the generic one, merges pending into valuation and lists an instrument once', () => {
    const issues: ReadinessIssue[] = [
      { source: 'withdrawal-tax:a1', quality: 'PARTIAL', message: 'FIRE_TAX_CONTEXT_INCOMPLETE' },
      { source: 'withdrawal-tax:a2', quality: 'STALE', message: 'FIRE_TAX_CONTEXT_INCOMPLETE' },
      { source: 'fire-plan', quality: 'PARTIAL', message: 'FIRE_TAX_CONTEXT_INCOMPLETE' },
      { source: 'portfolio', quality: 'PROVISIONAL', message: 'FIRE_PORTFOLIO_QUOTES_PENDING', details: [{ instrumentId: 'i1', accountId: 'a1', reason: 'PENDING' }] },
      { source: 'portfolio', quality: 'INCOMPLETE', message: 'FIRE_PORTFOLIO_QUOTES_INCOMPLETE', details: [{ instrumentId: 'i1', accountId: 'a1' }, { instrumentId: 'i2', accountId: 'a1' }] },
      { source: 'properties', quality: 'UNAVAILABLE', message: 'FIRE_SOURCE_REFRESH_FAILED' },
    ];
    const groups = groupReadinessIssues(issues);
    expect(groups.map((g) => [g.key, g.problem, g.quality])).toEqual([
      ['PORTFOLIO_VALUATION', 'PORTFOLIO_VALUATION', 'INCOMPLETE'],
      ['TAX_BASIS:a1', 'TAX_BASIS', 'PARTIAL'],
      ['TAX_BASIS:a2', 'TAX_BASIS', 'STALE'],
      ['SOURCE_UNAVAILABLE:FIRE_SOURCE_REFRESH_FAILED', 'SOURCE_UNAVAILABLE', 'UNAVAILABLE'],
    ]);
    expect(groups[0].messages).toEqual(['FIRE_PORTFOLIO_QUOTES_PENDING', 'FIRE_PORTFOLIO_QUOTES_INCOMPLETE']);
    expect(groups[0].details.map((d) => d.instrumentId)).toEqual(['i1', 'i2']);
  });

  it.each([
    ['NO_PRICE', null, 'NO_PRICE'],
    ['pending', null, 'MARKET_DATA_PENDING'],
    ['CARRY_FORWARD', null, 'OLD_PRICE'],
    ['INDICATIVE', null, 'ESTIMATED_PRICE'],
    ['CONFIRMED_DELISTING', null, 'DELISTED'],
    ['', 'PORTFOLIO_VALUATION', 'NO_PRICE'],
    ['', 'CAPITAL', 'OTHER'],
    ['ANYTHING', 'PORTFOLIO_PENDING', 'MARKET_DATA_PENDING'],
    ['FX_PROVISIONAL', 'PORTFOLIO_PENDING', 'FX_PROVISIONAL'],
    ['IDENTITY_MISMATCH', null, 'NO_PRICE'],
  ] as const)('reason %s in %s is %s', (code, problem, reason) => {
    expect(normaliseValuationReason(code, problem)).toBe(reason);
  });
});

describe('FIRE data-quality notice', () => {
  it('a failed /properties load alone is STALE with a Data group that offers Retry', () => {
    const notice = fireQualityNotice({ loaded: true, failures: ['properties'], staleResult: false, readiness: { status: 'READY', asOfDate: '2026-12-01', revision: 'r', issues: [] } })!;
    expect(notice.kind).toBe('STALE');
    const groups = fireNoticeGroups(fireNoticeIssues({ notice }), editor);
    expect(groups).toHaveLength(1);
    expect(groups[0]).toMatchObject({ label: 'fireQuality.labelData', retry: true });
    expect(groups[0].rows).toEqual([expect.objectContaining({ retry: true, link: null })]);
  });

  it('picks the kind from readiness, failures and staleness', () => {
    const ready = { status: 'READY' as const, asOfDate: null, revision: null, issues: [] };
    expect(fireQualityNotice({ loaded: false, failures: [], staleResult: false, readiness: null })).toBeNull();
    expect(fireQualityNotice({ loaded: true, failures: [], staleResult: false, readiness: ready })).toBeNull();
    expect(fireQualityNotice({ loaded: true, failures: [], staleResult: false, readiness: null })?.kind).toBe('PARTIAL');
    expect(fireQualityNotice({ loaded: true, failures: ['plan'], staleResult: false, readiness: { ...ready, status: 'FAILED' } })?.kind).toBe('FAILED');
    expect(fireQualityNotice({ loaded: true, failures: [], staleResult: true, readiness: ready })?.issues).toEqual([
      { source: 'fire-result', quality: 'STALE', message: 'FIRE_SOURCE_RESULT_STALE' },
    ]);
  });

  it('an OIPE account without a fee links to its edit page, a viewer sees no links', () => {
    const issues: ReadinessIssue[] = [{ source: 'account:oipe', quality: 'PARTIAL', message: 'FIRE_OIPE_FEE_MISSING' }];
    const [group] = fireNoticeGroups(issues, editor);
    expect(group.accountName).toBe('OIPE fund');
    expect(group.rows[0].link).toEqual({ href: `/accounts/oipe/edit?returnTo=${encodeURIComponent('/fire/plan?x=1')}`, label: 'fireQuality.accountSettings' });
    expect(fireNoticeGroups(issues, { ...editor, canEdit: false })[0].rows[0].link).toBeNull();
  });

  it('names a tax group by its account, whether the account is active, inactive or a balance account of the summary', () => {
    const names = noticeAccountNames([{ id: 'a1', name: 'Broker' }], {
      accounts: [{ accountId: 'a1', account: 'Broker (summary)' }],
      inactiveAccounts: [{ accountId: 'old', account: 'Closed IKE' }],
      balanceAccounts: [{ accountId: 'bank', account: 'Savings account' }],
    });
    expect([...names]).toEqual([['a1', 'Broker'], ['old', 'Closed IKE'], ['bank', 'Savings account']]);
    const issues: ReadinessIssue[] = [{ source: 'withdrawal-tax:bank', quality: 'ESTIMATED', message: 'FIRE_TAX_CONTEXT_INCOMPLETE' }];
    expect(fireNoticeGroups(issues, { ...editor, accountNames: names })[0].accountName).toBe('Savings account');
  });

  it('30 missing prices show 25 rows and 5 more; the rows name the instrument, its account and the dated reason', () => {
    const summary = {
      valuationQuality: 'INCOMPLETE',
      missingMarketData: Array.from({ length: 30 }, (_, i) => ({
        instrumentId: `GPW:T${i}:PLN`, instrumentName: `Fund ${i}`, instrumentTicker: `T${i}`, exchangeCode: 'GPW', currency: 'PLN',
        accountId: 'a1', accountName: 'Broker', observedAt: '2026-11-30', reason: i === 0 ? 'CARRY_FORWARD' : null, quality: 'INCOMPLETE',
      })),
    };
    const notice = fireQualityNotice({ loaded: true, failures: [], staleResult: false, readiness: { status: 'PARTIAL', asOfDate: null, revision: null, issues: [] } })!;
    const groups = fireNoticeGroups(fireNoticeIssues({ summary, notice }), editor);
    expect(groups).toHaveLength(1);
    expect(groups[0].rows).toHaveLength(25);
    expect(groups[0].more).toBe(5);
    expect(noticeRowCount(groups)).toBe(30);
    expect(groups[0].rows[0]).toMatchObject({ title: 'Fund 0', meta: ['T0', 'Broker'], reason: 'OLD_PRICE', reasonDate: '2026-11-30' });
    expect(groups[0].rows[0].link?.href).toBe(`/papers/instrument/${encodeURIComponent('GPW:T0:PLN')}?accountId=a1&returnTo=${encodeURIComponent('/fire/plan?x=1')}`);
    expect(groups[0].rows[1].reason).toBe('NO_PRICE');
  });
});
