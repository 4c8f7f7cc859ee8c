import { cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { resetBrowserState } from '../../platform/storage/testSupport';
import { I18nProvider } from '../../i18n/I18nProvider';
import type { ChartPoint, DashboardSummary } from '../../dashboard/summaryLoader';
import { estimatedDays, ValuationNotices, type NoticeScope } from './ValuationNotices';

beforeEach(resetBrowserState);
afterEach(cleanup);

const WINDOW = { from: '2026-03-01', to: '2026-03-31' };
const INCOMPLETE: ChartPoint[] = [
  { date: '2026-03-01', valuationQuality: 'COMPLETE' },
  { date: '2026-03-10', valuationQuality: 'INCOMPLETE' },
];
const PKO_GAP = { kind: 'PRICE', exchangeCode: 'XWAR', ticker: 'PKO', name: 'PKO Bank Polski', currency: 'PLN', from: '2026-03-09', to: '2026-03-11', days: 3 };
const USD_GAP = { kind: 'FX', exchangeCode: null, ticker: 'PLN/USD', name: null, currency: 'USD', from: '2026-03-20', to: '2026-03-20', days: 1 };

function show(summary: DashboardSummary, options: { points?: ChartPoint[]; shared?: boolean; window?: typeof WINDOW | null; scope?: NoticeScope; language?: 'en' | 'pl' } = {}) {
  return render(
    <MemoryRouter initialEntries={['/dashboard']}>
      <I18nProvider initialLanguage={options.language ?? 'en'}>
        <ValuationNotices points={options.points ?? INCOMPLETE} summary={summary} window={options.window === undefined ? WINDOW : options.window} shared={options.shared} scope={options.scope} />
      </I18nProvider>
    </MemoryRouter>,
  );
}

const section = () => screen.queryByTestId('history-gaps');
const entries = () => [...(section()?.querySelectorAll('li') ?? [])].map((li) => li.textContent);
const links = () => [...(section()?.querySelectorAll('a') ?? [])].map((a) => a.getAttribute('href'));

describe('valuation history in the market-data notice', () => {
  it.each([
    [
      'a missing price in range: the section, its texts and the link',
      { historyMissingMarketData: [PKO_GAP] },
      {},
      ['XWAR:PKO · PKO Bank Polski — No price or exchange rate: 9 Mar 2026 – 11 Mar 2026 · days: 3Values from these days are not shown. Brannoway retries fetching the data automatically.'],
      ['/papers/instrument/XWAR%3APKO%3APLN?returnTo=%2Fdashboard'],
    ],
    [
      'an instrument id of the entry leads the link',
      { historyMissingMarketData: [{ ...PKO_GAP, instrumentId: 'inst-7' }] },
      {},
      null,
      ['/papers/instrument/inst-7?returnTo=%2Fdashboard'],
    ],
    [
      'a provisional rate: the provisional line without a link',
      { historyProvisionalMarketData: [USD_GAP] },
      {},
      ['PLN/USD — Provisional price or exchange rate: 20 Mar 2026 – 20 Mar 2026 · days: 1'],
      [],
    ],
    ['an interval outside the range', { historyMissingMarketData: [{ ...PKO_GAP, from: '2026-02-01', to: '2026-02-27' }] }, {}, [], []],
    [
      'an interval a group already names',
      { historyMissingMarketData: [PKO_GAP], missingMarketData: [{ instrumentId: 'XWAR:PKO:PLN', instrumentName: 'PKO', instrumentTicker: 'PKO', exchangeCode: 'XWAR', currency: 'PLN', reason: 'NO_QUOTE' }] },
      {},
      [],
      [],
    ],
    [
      'a rate a group already names',
      { historyMissingMarketData: [USD_GAP], missingMarketData: [{ instrumentId: null, instrumentName: 'PLN/USD', currency: 'USD', reason: 'FX_UNAVAILABLE', quality: 'INCOMPLETE' }] },
      {},
      [],
      [],
    ],
    [
      'a shared view: the entry without a link',
      { historyMissingMarketData: [PKO_GAP] },
      { shared: true },
      ['XWAR:PKO · PKO Bank Polski — No price or exchange rate: 9 Mar 2026 – 11 Mar 2026 · days: 3Values from these days are not shown. Brannoway retries fetching the data automatically.'],
      [],
    ],
  ] as const)('%s', (_, gaps, options, expected, expectedLinks) => {
    show({ ...gaps } as unknown as DashboardSummary, options);
    expect(screen.getByText('The chart uses incomplete market data')).toBeTruthy();
    if (expected !== null) expect(entries()).toEqual(expected);
    if (expected !== null && expected.length > 0) expect(section()!.querySelector('h4')!.textContent).toBe('Valuation history');
    expect(links()).toEqual(expectedLinks);
  });

  it.each([
    ['its instrument by exchange code and ticker, and its currency', [{ exchangeCode: 'XWAR', ticker: 'PKO' }], ['PLN', 'USD'], ['XWAR:PKO', 'PLN/USD']],
    ['its instrument by id', [{ instrumentId: 'inst-7' }], ['PLN'], ['XWAR:PKO']],
    ['neither', [{ exchangeCode: 'XWAR', ticker: 'CDR' }], ['PLN'], []],
  ] as const)('an account page keeps the intervals of its holdings: %s', (_, instruments, currencies, leads) => {
    show({ historyMissingMarketData: [{ ...PKO_GAP, instrumentId: 'inst-7' }, USD_GAP] } as unknown as DashboardSummary, { scope: { accountId: 'a1', instruments, currencies } });
    expect(entries().map((entry) => entry?.split(' ')[0])).toEqual(leads);
  });

  it('lists the current missing prices without any chart point, and goes once every row is valued', () => {
    const missing = [{ instrumentId: 'PL_RETAIL:EDO0335:PLN', instrumentName: 'EDO0335', instrumentTicker: 'EDO0335', exchangeCode: 'PL_RETAIL', currency: 'PLN', reason: 'NO_QUOTE' }];
    const { unmount } = show({ valuationQuality: 'INCOMPLETE', missingMarketData: missing }, { points: [], window: null });
    expect(screen.getByText('The chart uses incomplete market data')).toBeTruthy();
    expect(screen.getByText('PL_RETAIL:EDO0335')).toBeTruthy();
    unmount();
    const { container } = show({ valuationQuality: 'COMPLETE', missingMarketData: [] }, { points: [], window: null });
    expect(container.textContent).toBe('');
  });

  it('names the problem and each reason in the page language', () => {
    const missing = [{ instrumentId: 'XWAR:PKO:PLN', instrumentName: 'PKO', instrumentTicker: 'PKO', exchangeCode: 'XWAR', currency: 'PLN', reason: 'NO_QUOTE' }];
    show({ valuationQuality: 'INCOMPLETE', missingMarketData: missing }, { points: [], window: null, language: 'pl' });
    const group = document.querySelector('.market-data-notice .valuation-note-group')!;
    expect(group.querySelector('p')!.textContent).toBe('Część pozycji nie ma ceny na dzień wyceny');
    expect(group.querySelector('li')!.textContent).toBe(
      'XWAR:PKO PKO — Brak ceny na dzień wyceny — wartość pominięta. Jeśli instrument ma bieżącą cenę, cena zamknięcia zostanie zapisana po następnym odświeżeniu.',
    );
  });
});

describe('estimated days', () => {
  const points: ChartPoint[] = [
    {
      date: '2026-03-02',
      valuationQuality: 'ESTIMATED',
      marketDataIssues: [{ quality: 'ESTIMATED', accountId: 'a1', details: { estimatedInstrumentIds: ['XWAR:PKO:PLN'] } }],
    },
  ];
  it.each([
    ['with an estimate-instrument entry', [{ instrumentId: 'XWAR:PKO:PLN', exchangeCode: 'XWAR', ticker: 'PKO', name: 'PKO Bank Polski' }], 'XWAR:PKO · PKO Bank Polski'],
    ['without one', undefined, 'XWAR:PKO · XWAR:PKO:PLN'],
  ])('names the instrument %s', (_, estimateInstruments, heading) => {
    show({ estimateInstruments } as DashboardSummary, { points });
    expect(screen.getByTestId('estimated-notice').querySelector('.valuation-note-group strong')!.textContent).toBe(heading);
  });
});

describe('estimated valuation days', () => {
  it('assigns estimated days to the account and instruments an issue names, the rest stay unassigned', () => {
    const result = estimatedDays([
      { date: '2026-01-02', valuationQuality: 'ESTIMATED', marketDataIssues: [{ quality: 'ESTIMATED', accountId: 'a1', details: { estimatedInstrumentIds: ['i1', 'i2'] } }] },
      { date: '2026-01-03', valuationQuality: 'ESTIMATED', marketDataIssues: [{ quality: 'ESTIMATED', accountId: 'a1', details: { estimatedInstrumentIds: ['i1'] } }] },
      { date: '2026-01-04', valuationQuality: 'ESTIMATED', marketDataIssues: [{ quality: 'PROVISIONAL', details: { estimatedInstrumentIds: ['i3'] } }] },
      { date: '2026-01-05', valuationQuality: 'COMPLETE' },
    ]);
    expect(result.total).toBe(3);
    expect(result.groups.map((g) => [g.key, g.days])).toEqual([['a1:i1', ['2026-01-02', '2026-01-03']], ['a1:i2', ['2026-01-02']]]);
    expect(result.unassigned).toEqual(['2026-01-04']);
    expect(estimatedDays([{ date: '2026-01-05', valuationQuality: 'COMPLETE' }]).total).toBe(0);
  });
});
