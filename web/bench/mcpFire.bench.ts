// MCP FIRE tools benchmark on a 600-month plan: the FIRE date history at 36
// points (35 past month-ends recalculated and the current forecast) and the
// scenario list with 41 scenarios (the 11 catalogue scenarios and 30 created
// by AI, composites among them), each against one summary projection of the
// plan in the same run. A tool call has a 60 s answer slot.
// Run: node bench/run.mjs bench/mcpFire.bench.ts [rounds]

import { benchProjectionInput } from './fixture';
import { median, timed } from './measure';
import { buildProjectionSnapshot, projectFire } from '../src/fire/engine';
import { evaluateScenarios, fireDateHistory } from '../src/mcp/fireTools';
import type { FireProjectionRecord } from '../src/mcp/fireProjection';

const PAST_MONTHS = 35;

function record(): FireProjectionRecord {
  const input = benchProjectionInput();
  const snapshot = buildProjectionSnapshot(input, [], { detail: 'SUMMARY' });
  const plan = { desiredMonthlySpending: '9000', annualInflation: '2.5', projectionEndMonth: '2075-12', includePropertyIncome: true, persisted: true };
  return { projection: { ...snapshot, readiness: { status: 'READY', asOfDate: input.startDate, revision: null, issues: [] } }, plan, properties: [], netWorth: {} };
}

function month(index: number): string {
  return `${Math.floor(index / 12)}-${String((index % 12) + 1).padStart(2, '0')}`;
}

/** 35 month-end rows before January 2026, with the accounts of the bench book. */
function netWorthHistory() {
  const start = 2026 * 12 - PAST_MONTHS;
  const rows = Array.from({ length: PAST_MONTHS }, (_, i) => ({
    date: `${month(start + i)}-28`,
    netWorthBase: String(350000 + i * 7000),
    valuationQuality: 'COMPLETE',
    investmentAccounts: [{ accountId: 'broker', valueBase: String(200000 + i * 4000) }, { accountId: 'ike', valueBase: String(100000 + i * 2000) }],
  }));
  const accountRows = rows.map((row, i) => ({ date: row.date, netDepositsBase: String(250000 + i * 6000) }));
  return { netWorth: { rows }, accounts: { rows: accountRows } };
}

/** 11 catalogue scenarios, 24 single AI scenarios and 6 AI composites of two parts: 41 listed. */
function scenarioSettings() {
  const marker = { kind: 'ai', source: 'local-mcp', client: 'Bench', at: '2026-01-15T10:00:00.000Z' };
  const customs: Record<string, unknown>[] = [];
  const composites: Record<string, unknown>[] = [];
  for (let i = 0; i < 24; i += 1) {
    customs.push({ id: `s${i}`, label: `Single ${i}`, requiredMonthlyIncome: 9000, scenarioType: i % 2 ? 'higher-return' : 'lower-contributions', scenarioValue: 1 + (i % 5), createdBy: marker });
  }
  for (let i = 0; i < 6; i += 1) {
    customs.push({ id: `a${i}`, label: 'Return', requiredMonthlyIncome: 9000, scenarioType: 'lower-return', scenarioValue: 0.5 + i / 10, createdBy: marker });
    customs.push({ id: `b${i}`, label: 'Break', requiredMonthlyIncome: 9000, scenarioType: 'contribution-pause', scenarioValue: 6 + i, pauseStartMonth: '2027-01', createdBy: marker });
    composites.push({ id: `c${i}`, label: `Mix ${i}`, scenarioIds: [`custom-scenario-a${i}`, `custom-scenario-b${i}`], createdBy: marker });
  }
  return { customIncomeScenarios: customs, compositeScenarios: composites };
}

export async function main(args: string[]): Promise<number> {
  const rounds = Math.max(3, Number(args[0]) || 5);
  const base = record();
  const history = netWorthHistory();
  const settings = scenarioSettings();
  const projection: number[] = [];
  const dates: number[] = [];
  const scenarios: number[] = [];
  let points = 0;
  let listed = 0;
  for (let round = 0; round < rounds; round += 1) {
    projection.push(await timed(() => projectFire(base.projection.input, { detail: 'SUMMARY' })));
    dates.push(await timed(() => {
      points = fireDateHistory(base, history.netWorth, history.accounts, 36).rows.length;
    }));
    scenarios.push(await timed(() => {
      listed = evaluateScenarios(base, settings).scenarios.length;
    }));
  }
  const p = median(projection);
  const d = median(dates);
  const s = median(scenarios);
  console.log(`MCP FIRE tools on a ${base.projection.input.months}-month plan, ${rounds} rounds (median)`);
  console.log(`one SUMMARY projection:                 ${p.toFixed(1)} ms`);
  console.log(`get_fire_date_history, ${points} points:      ${d.toFixed(1)} ms = ${(d / p).toFixed(2)}x one projection`);
  console.log(`get_fire_scenarios, ${listed} scenarios:     ${s.toFixed(1)} ms = ${(s / p).toFixed(2)}x one projection`);
  console.log(`share of the 60 s answer slot: ${((d / 60_000) * 100).toFixed(3)}% and ${((s / 60_000) * 100).toFixed(3)}%`);
  return points === 36 && listed === 41 ? 0 : 1;
}
