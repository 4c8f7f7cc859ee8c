import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { decideConsent } from '../../platform/storage/consent';
import { resetBrowserState } from '../../platform/storage/testSupport';
import { fireNoticeIssues, fireQualityNotice } from '../../fire/qualityNotice';
import { I18nProvider } from '../../i18n/I18nProvider';

const calls: { method: string; path: string; body: unknown }[] = [];
let answers: Record<string, unknown> = {};

vi.mock('../../api/client', () => ({
  api: vi.fn(async (path: string, init: RequestInit = {}) => {
    const method = (init.method ?? 'GET').toUpperCase();
    calls.push({ method, path, body: init.body ? JSON.parse(String(init.body)) : undefined });
    const answer = answers[`${method} ${path}`];
    if (answer === undefined) throw new Error(`unexpected ${method} ${path}`);
    if (answer instanceof Error) throw answer;
    return answer;
  }),
}));

const { FireQualityNoticeView } = await import('./FireQualityNoticeView');
const { FireAiReportCard } = await import('./FireAiAnalysisCard');

beforeEach(() => {
  resetBrowserState();
  calls.length = 0;
  answers = {};
});
afterEach(cleanup);

const wrap = (node: React.ReactNode) =>
  render(
    <I18nProvider initialLanguage="en">
      <MemoryRouter>{node}</MemoryRouter>
    </I18nProvider>,
  );

const READY = { status: 'READY' as const, asOfDate: '2026-12-01', revision: 'rev-1', issues: [] };

function renderNotice(options: { failures?: string[]; canEdit?: boolean; issues?: unknown[]; readiness?: typeof READY | null }) {
  const notice = fireQualityNotice({
    loaded: true, failures: options.failures ?? [], staleResult: false,
    readiness: options.readiness === undefined ? { ...READY, issues: (options.issues ?? []) as never } : options.readiness,
  })!;
  const onRetry = vi.fn();
  wrap(
    <FireQualityNoticeView
      notice={notice}
      issues={fireNoticeIssues({ notice })}
      canEdit={options.canEdit ?? true}
      returnTo="/fire/plan"
      accountNames={new Map([['oipe-1', 'OIPE fund']])}
      onRetry={onRetry}
    />,
  );
  fireEvent.click(screen.getByRole('button', { name: /Show/ }));
  return onRetry;
}

describe('FIRE data-quality notice', () => {
  it('a failed /properties load alone: refresh headline, one Data row and Retry that reloads', () => {
    const onRetry = renderNotice({ failures: ['properties'] });
    expect(screen.getByText('Some FIRE data could not be refreshed')).toBeTruthy();
    expect(screen.getByText(/1 issue/)).toBeTruthy();
    expect(screen.getByText('Data')).toBeTruthy();
    expect(screen.getByText('Some data could not be loaded')).toBeTruthy();
    const retry = screen.getAllByRole('button', { name: 'Retry' });
    expect(retry).toHaveLength(1);
    fireEvent.click(retry[0]);
    expect(onRetry).toHaveBeenCalledTimes(1);
  });

  it('an OIPE account without a fee links to its edit page for editors; a viewer sees the rows without links', () => {
    const issues = [
      { source: 'account:oipe-1', quality: 'PARTIAL', message: 'FIRE_OIPE_FEE_MISSING' },
      { source: 'fire-plan', quality: 'PARTIAL', message: 'FIRE_PLAN_FACTS_INCOMPLETE' },
    ];
    renderNotice({ issues: issues as never, readiness: { ...READY, status: 'PARTIAL' as never, issues: issues as never } });
    expect(screen.getByText('The FIRE result uses incomplete data')).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Account settings' }).getAttribute('href')).toBe(`/accounts/oipe-1/edit?returnTo=${encodeURIComponent('/fire/plan')}`);
    expect(screen.getByRole('link', { name: 'FIRE settings' }).getAttribute('href')).toContain('/fire/configuration?returnTo=');
    cleanup();
    renderNotice({ issues: issues as never, readiness: { ...READY, status: 'PARTIAL' as never, issues: issues as never }, canEdit: false });
    expect(screen.getByText('OIPE fee · OIPE fund')).toBeTruthy();
    expect(screen.queryAllByRole('link')).toHaveLength(0);
  });

  it('30 missing prices show 25 rows and the count of the rest', () => {
    const notice = fireQualityNotice({ loaded: true, failures: [], staleResult: false, readiness: { ...READY, status: 'PARTIAL' as never } })!;
    const summary = {
      valuationQuality: 'INCOMPLETE',
      missingMarketData: Array.from({ length: 30 }, (_, i) => ({ instrumentId: `GPW:F${i}:PLN`, instrumentName: `Fund ${i}`, accountId: 'a1', reason: 'NO_QUOTE' })),
    };
    wrap(<FireQualityNoticeView notice={notice} issues={fireNoticeIssues({ summary, notice })} canEdit returnTo="/fire/plan" accountNames={new Map()} onRetry={() => {}} />);
    expect(screen.getByText(/30 issues/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Show/ }));
    expect(screen.getAllByText('No price for the valuation date — value left out')).toHaveLength(25);
    expect(screen.getByText('And 5 more.')).toBeTruthy();
  });
});

describe('weekly AI analysis card', () => {
  it('shows the report with its verdict, and a closed report stays closed for its version', async () => {
    decideConsent(true);
    answers['POST /fire-analysis/weekly'] = {
      status: 'READY',
      report: {
        version: 7, headline: 'Your plan holds up', summary: 'Spending is covered by 2041.',
        analysis: { viability: 'PLAUSIBLE' }, insights: [{ tone: 'positive', headline: 'Savings rate', text: 'High enough.' }], disclaimer: 'Not advice.',
      },
    };
    wrap(<FireAiReportCard workspaceId="w1" token="t" canEdit />);
    expect(await screen.findByText('Plausible path')).toBeTruthy();
    expect(screen.getByText('Your plan holds up')).toBeTruthy();
    expect(calls[0]).toEqual({ method: 'POST', path: '/fire-analysis/weekly', body: { language: 'en' } });
    fireEvent.click(screen.getByRole('button', { name: 'Close analysis' }));
    expect(localStorage.getItem('tallowmere.fire.ai-analysis.dismissed-version:w1')).toBe('7');
    expect(screen.queryByText('Your plan holds up')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Show analysis' }));
    expect(localStorage.getItem('tallowmere.fire.ai-analysis.dismissed-version:w1')).toBeNull();
  });

  it.each([
    ['an empty analysis asks for a saved plan', { status: 'EMPTY', report: null }, 'Save your FIRE plan first so the analysis can evaluate your own assumptions.'],
    ['an unknown viability needs more data', { status: 'READY', report: { version: 1, analysis: { viability: 'MAYBE' } } }, 'More data needed'],
    ['a failure without a message uses the fallback', new Error(''), 'Unable to load the FIRE plan analysis.'],
  ])('%s', async (_name, answer, text) => {
    answers['POST /fire-analysis/weekly'] = answer;
    wrap(<FireAiReportCard workspaceId="w1" token="t" canEdit />);
    await waitFor(() => expect(screen.getByText(text)).toBeTruthy());
  });
});

describe('FireDateExplanation', () => {
  it('shows the bridge with one line per month paid from capital, and the outcome without a FIRE month', async () => {
    const { buildProjectionSnapshot } = await import('../../fire/engine');
    const { FireDateExplanation } = await import('./FireDateExplanation');
    const input = {
      startDate: '2026-01-15', currentValue: 10000, monthlySpendingToday: 1000, months: 36, allowRetirementIncomeBridge: true,
      recurringIncomeStreams: [{ startMonth: '2027-01', monthlyAmountToday: 1000 }],
    };
    const snapshot = buildProjectionSnapshot(input);
    const view = wrap(<FireDateExplanation snapshot={snapshot} fireIndex={snapshot.result.fireMonthIndex} currency="PLN" />);
    expect(screen.getByTestId('fire-date-outcome').textContent).toBe('FIRE month: February 2026');
    expect(screen.getByText('Bridge to future income')).toBeTruthy();
    expect(screen.getByTestId('fire-bridge-steps').querySelectorAll('tbody tr')).toHaveLength(11);
    expect(screen.getByTestId('fire-bridge-checks').querySelectorAll('tbody tr')).toHaveLength(12);
    view.unmount();
    const short = buildProjectionSnapshot({ ...input, allowRetirementIncomeBridge: false, months: 11 });
    wrap(<FireDateExplanation snapshot={short} fireIndex={short.result.fireMonthIndex} currency="PLN" />);
    expect(screen.getByTestId('fire-date-outcome').textContent).toBe('No qualifying FIRE month was found within the forecast horizon.');
  });
});

describe('FireTimelineChart', () => {
  it('shows 20 years by default with the milestones inside, and the FIRE month on the full horizon', async () => {
    const { FireTimelineChart } = await import('./FireTimelineChart');
    const rows = Array.from({ length: 360 }, (_, i) => {
      const date = new Date(Date.UTC(2027, i + 1, 0)).toISOString().slice(0, 10);
      return {
        row: { date, value: 1000 * i, contributions: 500 * i } as never,
        label: date,
        kind: (i === 300 ? 'fire' : 'month') as never,
        milestones: i === 60 ? ['basic'] : [],
      };
    });
    const { container } = wrap(<FireTimelineChart rows={rows} currency="PLN"
      value={(r) => (r.row as { value: number }).value} planned={(r) => (r.row as { contributions: number }).contributions}
      milestone={(r) => [...(r.kind === 'fire' ? ['FIRE'] : []), ...r.milestones].join(' · ')} />);
    expect(screen.getByRole('button', { name: '20 years' }).getAttribute('aria-pressed')).toBe('true');
    expect(container.querySelectorAll('.line-chart-event')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Full horizon' }));
    expect(container.querySelectorAll('.line-chart-event')).toHaveLength(2);
    fireEvent.click(screen.getByRole('button', { name: '10 years' }));
    expect(container.querySelectorAll('.line-chart-event')).toHaveLength(1);
  });
});

describe('FIRE percentages', () => {
  it.each([
    ['pl', '44,8\u00a0%'],
    ['en', '44.8\u00a0%'],
    ['fr', '44,8\u00a0%'],
  ] as const)('in %s the sign stays on the number\'s line: %s', async (language, expected) => {
    const { percent } = await import('./format');
    expect(percent(44.8, language)).toBe(expected);
  });
});
