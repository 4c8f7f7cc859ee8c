// Every kit component and chart on one page, for the browser tests and for
// screenshots. Development only.

import { useMemo, useState, type ReactNode } from 'react';
import { MemoryRouter } from 'react-router';
import { ThemeProvider, useTheme } from '../../platform/theme/ThemeProvider';
import { ACCENTS, FONT_SIZES, FONT_SIZE_PIXELS, THEMES } from '../../platform/theme/theme';
import { I18nProvider, LanguageControl, useI18n } from '../../i18n/I18nProvider';
import { addDays } from '../../money/dates';
import { formatMoney } from '../../money/formatters';
import {
  Badge,
  BackLink,
  Button,
  Callout,
  Card,
  Field,
  InfoTip,
  Kpi,
  PageHeading,
  SectionHeader,
  SegmentedControl,
  SwitchRow,
} from '../basics';
import { BrandLogo, BrandWordmark, FooterYearLine } from '../Brand';
import { ColumnHeads, ColumnSettingsTable } from '../ColumnSettingsTable';
import type { TableColumn } from '../columnSettings';
import { DatePicker, DateTimePicker, MonthPicker, MonthYearSelect } from '../DatePicker';
import { DataEmptyState, EmptyStateAction } from '../EmptyState';
import { Modal } from '../Modal';
import { SearchSelect } from '../SearchSelect';
import { TabPanel, Tabs } from '../Tabs';
import { showToast, ToastHost } from '../toast';
import { InstrumentTicker, Tooltip } from '../Tooltip';
import { useTableFreeze } from '../useTableFreeze';
import { ChartCard } from '../charts/ChartCard';
import { ChartNavigator } from '../charts/ChartNavigator';
import { DateRangeFilter } from '../charts/DateRangeFilter';
import { depositDifferencePercent, netDepositEvents, type ChartEvent } from '../charts/events';
import { LineChart } from '../charts/LineChart';
import { extentDays, RANGE_PRESETS } from '../charts/range';
import { formatAxisValue, niceScale } from '../charts/scale';
import { ReturnPresentationControl, SeriesLegend, type ReturnPresentation } from '../charts/SeriesLegend';
import { bindChartRange, useChartRange } from '../charts/useChartRange';

const EMPTY_LIGHT =
  'data:image/svg+xml;utf8,' +
  encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 120"><rect width="200" height="120" rx="16" fill="#e8effb"/><path d="M20 100 L80 60 L120 80 L180 30" stroke="#3d6fd6" stroke-width="6" fill="none"/></svg>');
const EMPTY_DARK =
  'data:image/svg+xml;utf8,' +
  encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 120"><rect width="200" height="120" rx="16" fill="#1b2c4f"/><path d="M20 100 L80 60 L120 80 L180 30" stroke="#a9c1ff" stroke-width="6" fill="none"/></svg>');

function Section({ id, title, children }: { id: string; title: string; children: ReactNode }) {
  return (
    <section className="gallery-section" data-testid={`gallery-${id}`} style={{ display: 'grid', gap: '1rem', marginBottom: '2.5rem' }}>
      <SectionHeader title={title} />
      {children}
    </section>
  );
}

function Row({ children }: { children: ReactNode }) {
  return <div style={{ display: 'flex', flexWrap: 'wrap', gap: '0.75rem', alignItems: 'center' }}>{children}</div>;
}

function AppearanceControls() {
  const { theme, setTheme, accent, setAccent, fontSize, setFontSize } = useTheme();
  return (
    <Row>
      <SegmentedControl ariaLabel="Theme" value={theme} onChange={setTheme} options={THEMES.map((value) => ({ value, label: value }))} />
      <SegmentedControl
        ariaLabel="Accent"
        value={accent}
        onChange={setAccent}
        options={ACCENTS.map((value) => ({
          value,
          label: (
            <span style={{ display: 'inline-flex', gap: 6, alignItems: 'center' }}>
              <span data-accent-swatch={value} style={{ width: 12, height: 12, borderRadius: 6, display: 'inline-block' }} />
              {value}
            </span>
          ),
        }))}
      />
      <SegmentedControl
        ariaLabel="Text size"
        value={fontSize}
        onChange={setFontSize}
        options={FONT_SIZES.map((value) => ({ value, label: `${value} · ${FONT_SIZE_PIXELS[value]}` }))}
      />
      <LanguageControl />
    </Row>
  );
}

function DialogDemo() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <Button data-testid="open-dialog" onClick={() => setOpen(true)}>
        Open dialog
      </Button>
      {open ? (
        <Modal onClose={() => setOpen(false)} ariaLabelledBy="gallery-dialog-title" closeOnBackdrop>
          <header className="modal-header">
            <h2 id="gallery-dialog-title">Rename account</h2>
          </header>
          <div className="modal-body">
            <Field label="Name">
              <input name="account-name" defaultValue="Brokerage" />
            </Field>
            <Field label="Note" hint="Shown only to you.">
              <textarea name="account-note" />
            </Field>
          </div>
          <footer className="modal-footer">
            <Button variant="secondary" onClick={() => setOpen(false)}>
              Cancel
            </Button>
            <Button onClick={() => setOpen(false)}>Save</Button>
          </footer>
        </Modal>
      ) : null}
    </>
  );
}

const HOLDING_COLUMNS: TableColumn[] = [
  { id: 'instrument', label: 'Instrument', configurable: false },
  { id: 'ticker', label: 'Ticker' },
  { id: 'quantity', label: 'Quantity' },
  { id: 'price', label: 'Price' },
  { id: 'value', label: 'Value' },
  { id: 'actions', label: 'Actions', configurable: false, fixedAtEnd: true },
];

const HOLDINGS = [
  { instrument: 'Orlen S.A.', ticker: 'PKN', exchange: 'XWAR', quantity: '12', price: '64.10', value: '769.20' },
  { instrument: 'iShares Core MSCI World', ticker: 'SWDA', exchange: 'XLON', quantity: '30', price: '98.55', value: '2,956.50' },
  { instrument: 'Treasury bond EDO0234', ticker: 'EDO0234', exchange: 'XWAR', quantity: '40', price: '101.20', value: '4,048.00' },
];

function TableDemo() {
  const freeze = useTableFreeze('gallery-holdings');
  return (
    <div data-testid="holdings-table">
      {freeze.controls}
      <div className="table-card">
        <ColumnSettingsTable
          storageKey="gallery-holdings"
          columns={HOLDING_COLUMNS}
          tableRef={freeze.tableRef}
          className={freeze.className}
          style={freeze.style}
        >
          <ColumnHeads columns={HOLDING_COLUMNS} />
          <tbody>
            {HOLDINGS.map((row) => (
              <tr key={row.ticker}>
                <td>{row.instrument}</td>
                <td>
                  <InstrumentTicker ticker={row.ticker} name={row.instrument} exchange={row.exchange} />
                </td>
                <td>{row.quantity}</td>
                <td>{row.price}</td>
                <td>{row.value}</td>
                <td>
                  <Button variant="link">Edit</Button>
                </td>
              </tr>
            ))}
            <tr>
              <td colSpan={6}>3 positions</td>
            </tr>
          </tbody>
        </ColumnSettingsTable>
      </div>
    </div>
  );
}

function seriesOf(count: number, seed: number): number[] {
  let value = 10_000;
  let state = seed;
  return Array.from({ length: count }, () => {
    state = (state * 1_103_515_245 + 12_345) % 2_147_483_648;
    value *= 1 + ((state / 2_147_483_648) - 0.48) * 0.02;
    return Math.round(value * 100) / 100;
  });
}

function ChartDemo() {
  const { language } = useI18n();
  const dates = useMemo(() => Array.from({ length: 500 }, (_, i) => addDays('2024-01-01', i)), []);
  const value = useMemo(() => seriesOf(500, 7), []);
  const deposits = useMemo(() => dates.map((_, i) => 8_000 + Math.floor(i / 60) * 500 - (i > 400 ? 700 : 0)), [dates]);
  const range = useChartRange('gallery', dates, { urlSync: false });
  const bound = bindChartRange(range);
  const [presentation, setPresentation] = useState<ReturnPresentation>('cumulative');
  const [hidden, setHidden] = useState<string[]>([]);
  const shownDates = bound.slice(dates);
  const shownValue = bound.slice(value);
  const shownDeposits = bound.slice(deposits);
  const scale = niceScale([...shownValue, ...shownDeposits], true);
  const events: ChartEvent[] = [
    ...netDepositEvents(shownDates, shownDeposits, ({ date, kind, change }) => ({
      label: `${date.slice(8, 10)}.${date.slice(5, 7)}.${date.slice(2, 4)}`,
      detail: `${kind === 'deposit' ? 'Deposit' : 'Withdrawal'}: ${formatMoney(Math.abs(change), 'PLN', language)}`,
    })),
    { date: dates[120], kind: 'dividend', label: 'Dividend', detail: '<b>not bold</b>', href: '/accounts/1' },
    { date: dates[300], kind: 'buy', label: 'Buy', detail: 'SWDA', href: 'https://example.com/' },
  ];
  return (
    <ChartCard
      title="Account value versus net deposits"
      actions={<ReturnPresentationControl value={presentation} onChange={setPresentation} />}
      range={{
        options: RANGE_PRESETS.map((preset) => ({ value: preset, label: preset === 'all' ? 'All' : `${preset}d`, days: preset === 'all' ? undefined : Number(preset) })),
        value: range.activePreset,
        onChange: (preset) => range.setPreset(preset as (typeof RANGE_PRESETS)[number]),
        extentDays: extentDays(dates),
      }}
      period={bound.period}
      info={
        <SeriesLegend
          items={[
            { id: 'deposits', label: 'Net deposits', className: 'chart-series-2' },
            { id: 'value', label: 'Account value', className: 'chart-series-1' },
          ]}
          hiddenIds={hidden}
          onToggle={(id) => setHidden((list) => (list.includes(id) ? list.filter((item) => item !== id) : [...list, id]))}
        />
      }
      navigator={<ChartNavigator values={value} {...bound.navigator} formatIndex={(i) => dates[i]} ariaLabel="Period" />}
    >
      {(expanded) => (
        <LineChart
          ariaLabel="Account value versus net deposits"
          labels={shownDates}
          series={[
            { id: 'deposits', values: hidden.includes('deposits') ? [] : shownDeposits, className: 'chart-series-2' },
            { id: 'value', values: hidden.includes('value') ? [] : shownValue, className: 'chart-series-1' },
          ]}
          areaSeriesId="value"
          domain={scale}
          yTicks={scale.ticks}
          formatYTick={(tick) => formatAxisValue(tick, language)}
          xTickCount={5}
          zeroLine
          events={events}
          height={expanded ? 520 : 260}
          renderTooltip={(index) => {
            const diff = depositDifferencePercent(shownValue[index], shownDeposits[index]);
            return (
              <div>
                <strong>{shownDates[index]}</strong>
                <div>Net paid: {formatMoney(shownDeposits[index], 'PLN', language)}</div>
                <div>Current value: {formatMoney(shownValue[index], 'PLN', language)}</div>
                <div>Diff %: {diff === null ? '—' : `${diff.toFixed(2)}%`}</div>
              </div>
            );
          }}
          renderCompareTooltip={(from, to) => (
            <div>
              {shownDates[from]} → {shownDates[to]}: {formatMoney(shownValue[to] - shownValue[from], 'PLN', language)}
            </div>
          )}
          annotations={[{ index: Math.floor(shownDates.length / 2), value: shownValue[Math.floor(shownDates.length / 2)], label: 'Midpoint', detailLabel: 'Half way' }]}
          {...bound.lineChart}
        />
      )}
    </ChartCard>
  );
}

function DenseChart() {
  const labels = useMemo(() => Array.from({ length: 10_000 }, (_, i) => addDays('2000-01-01', i)), []);
  const values = useMemo(() => seriesOf(10_000, 3), []);
  const scale = niceScale(values);
  return (
    <div data-testid="dense-chart" style={{ width: 570 }}>
      <LineChart
        ariaLabel="Ten thousand points"
        labels={labels}
        series={[{ id: 'dense', values }]}
        domain={scale}
        yTicks={scale.ticks}
        interactive={false}
        showEventLegend={false}
      />
    </div>
  );
}

function KitPage() {
  const [tab, setTab] = useState('overview');
  const [country, setCountry] = useState<string | null>('pl');
  const [currencies, setCurrencies] = useState<string[]>(['PLN']);
  const [day, setDay] = useState<string | null>(null);
  const [month, setMonth] = useState<string | null>('2025-02');
  const [instant, setInstant] = useState<string | null>(null);
  const [monthYear, setMonthYear] = useState<string | null>(null);
  const [range, setRange] = useState<{ from: string | null; to: string | null }>({ from: null, to: null });
  const [switchOn, setSwitchOn] = useState(true);
  return (
    <main className="application-content" style={{ padding: '1.5rem', maxWidth: 1200, margin: '0 auto' }} data-testid="gallery-ready">
      <PageHeading title="Component gallery" subtitle="Every shared component in one place." actions={<AppearanceControls />} />
      <Section id="buttons" title="Buttons, badges and callouts">
        <Row>
          <Button data-testid="primary-button">Primary</Button>
          <Button variant="secondary">Secondary</Button>
          <Button variant="ghost">Ghost</Button>
          <Button variant="danger">Danger</Button>
          <Button disabled>Disabled</Button>
          <Badge>Neutral</Badge>
          <Badge tone="success">Success</Badge>
          <Badge tone="warning">Warning</Badge>
          <Badge tone="danger">Danger</Badge>
          <a href="#buttons" data-testid="accent-link">Link</a>
        </Row>
        <Callout title="Heads up">Quotes are delayed by 15 minutes.</Callout>
        <Callout tone="danger" compact>
          The statement could not be read.
        </Callout>
        <Row>
          <Button variant="secondary" onClick={() => showToast('Saved.')}>Show toast</Button>
          <Button variant="secondary" onClick={() => showToast('Could not save.', 'error')}>Show error toast</Button>
          <Tooltip content="A tooltip over the page">
            <Button variant="ghost">Hover me</Button>
          </Tooltip>
          <InfoTip text="Explains the figure next to it." />
          <DialogDemo />
        </Row>
      </Section>
      <Section id="figures" title="Cards and figures">
        <div style={{ display: 'grid', gridTemplateColumns: 'repeat(auto-fit, minmax(240px, 1fr))', gap: '1rem' }}>
          <Card title="Net worth" subtitle="All accounts">
            <Kpi label="Total" value={formatMoney(1234567.89, 'PLN', 'en')} hero meta="+1.25% this month" />
          </Card>
          <Card title="Settings">
            <SwitchRow title="Hide amounts" description="Mask every amount on screen." checked={switchOn} onChange={setSwitchOn} />
          </Card>
        </div>
        <BackLink to="/accounts">Back to accounts</BackLink>
      </Section>
      <Section id="forms" title="Selects and date pickers">
        <Tabs
          idPrefix="gallery"
          value={tab}
          onChange={setTab}
          items={[
            { value: 'overview', label: 'Overview' },
            { value: 'details', label: 'Details' },
            { value: 'locked', label: 'Locked', disabled: true },
          ]}
        />
        <TabPanel idPrefix="gallery" value="overview" selected={tab === 'overview'}>
          <Row>
            <SearchSelect label="Country" options={[{ value: 'pl', label: 'Poland' }, { value: 'de', label: 'Germany' }, { value: 'fr', label: 'France' }]} value={country} onChange={setCountry} allowCustomValue />
            <SearchSelect label="Currencies" options={['PLN', 'EUR', 'USD', 'GBP'].map((code) => ({ value: code, label: code }))} values={currencies} onValuesChange={setCurrencies} minSelectedCount={1} />
          </Row>
        </TabPanel>
        <TabPanel idPrefix="gallery" value="details" selected={tab === 'details'}>
          <p>Details panel.</p>
        </TabPanel>
        <Row>
          <span data-testid="bounded-date">
            <DatePicker value={day} onChange={setDay} min="2040-03-10" max="2040-06-15" ariaLabel="Settlement date" />
          </span>
          <MonthPicker value={month} onChange={setMonth} ariaLabel="Month" />
          <DateTimePicker value={instant} onChange={setInstant} ariaLabel="Executed at" />
          <MonthYearSelect value={monthYear} onChange={setMonthYear} ariaLabel="Contribution month" />
          <DateRangeFilter from={range.from} to={range.to} onChange={setRange} />
        </Row>
        <output data-testid="bounded-date-value">{day ?? ''}</output>
      </Section>
      <Section id="tables" title="Configurable table">
        <TableDemo />
      </Section>
      <Section id="charts" title="Charts">
        <ChartDemo />
        <DenseChart />
      </Section>
      <Section id="empty" title="Empty state and brand">
        <DataEmptyState
          title="No accounts yet"
          description="Add an account to start tracking your wealth."
          lightImage={EMPTY_LIGHT}
          darkImage={EMPTY_DARK}
          actions={
            <>
              <EmptyStateAction icon="account" to="/portfolios-accounts">
                Add account
              </EmptyStateAction>
              <EmptyStateAction icon="import" variant="secondary" onClick={() => showToast('Import')}>
                Import statement
              </EmptyStateAction>
            </>
          }
        />
        <Row>
          <BrandLogo />
          <BrandWordmark />
        </Row>
        <FooterYearLine text="© {year} Brannoway" />
      </Section>
      <ToastHost />
    </main>
  );
}

export function Gallery() {
  return (
    <MemoryRouter>
      <I18nProvider initialLanguage="en">
        <ThemeProvider>
          <KitPage />
        </ThemeProvider>
      </I18nProvider>
    </MemoryRouter>
  );
}
