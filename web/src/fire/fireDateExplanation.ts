// The worked explanation of how the FIRE date follows from a projection: the
// starting inputs, the twelve checked months at the FIRE month, why the month
// before fails, and the bridge on capital until lifelong incomes begin.

import { capitalEventsByMonth, monthlyRates, validIncomeStreams } from './engine/projection';
import type { FireProjectionInput, FireProjectionRow } from './engine/types';
import { isFiniteNumber, requireStartMonth } from './engine/util';

export interface FireDateCheck {
  date: string;
  /** The safe withdrawal of the month (income less external income). */
  availableWithdrawal: number;
  externalIncome: number;
  need: number;
  total: number;
  /** Total less need: a surplus when ≥ 0, else a shortfall. */
  balance: number;
  passes: boolean;
}

export interface FireBridgeStep {
  date: string;
  capitalBefore: number;
  capitalEvent: number;
  /** What the capital pays that month: max(0, need − external income). */
  drawn: number;
  capitalAfter: number;
}

export interface FireBridgeExplanation {
  /** The date the last lifelong income starts (the end of the bridge). */
  incomeStartDate: string;
  steps: FireBridgeStep[];
  checks: FireDateCheck[];
}

export interface FireDateExplanation {
  annualReturnPercent: number;
  annualInflationPercent: number;
  startingCapital: number;
  monthlyTargetToday: number;
  withdrawalRatePercent: number;
  /** 'first' when the condition holds from the first forecast month, 'none' without a FIRE month. */
  outcome: 'found' | 'first' | 'none';
  fireDate: string | null;
  /** The twelve months checked from the FIRE month (fewer when the horizon ends). */
  checks: FireDateCheck[];
  /** The month before the FIRE month and its first month failing the condition. */
  previous: { date: string; failing: FireDateCheck | null } | null;
  bridge: FireBridgeExplanation | null;
}

const finite = (value: unknown, fallback: number) => (isFiniteNumber(value) ? value : fallback);

function check(row: FireProjectionRow): FireDateCheck {
  const availableWithdrawal = row.monthlyIncome - row.externalIncome;
  return {
    date: row.date,
    availableWithdrawal,
    externalIncome: row.externalIncome,
    need: row.monthlyNeed,
    total: row.monthlyIncome,
    balance: row.monthlyIncome - row.monthlyNeed,
    passes: row.monthlyIncome >= row.monthlyNeed,
  };
}

function firstWindow(rows: readonly FireProjectionRow[]): number | null {
  let run = 0;
  for (let k = 0; k < rows.length; k++) {
    run = rows[k].monthlyIncome >= rows[k].monthlyNeed ? run + 1 : 0;
    if (run === 12) return k - 11;
  }
  return null;
}

/** The explanation of the FIRE month `fireIndex` of the projection of `input`. */
export function explainFireDate(input: FireProjectionInput, rows: readonly FireProjectionRow[], fireIndex: number | null): FireDateExplanation {
  const rate = finite(input.withdrawalRatePercent, 4);
  const base = {
    annualReturnPercent: finite(input.annualReturnPercent, 0),
    annualInflationPercent: finite(input.annualInflationPercent, 0),
    startingCapital: Math.max(0, finite(input.currentValue, 0)),
    monthlyTargetToday: finite(input.monthlySpendingToday, 0),
    withdrawalRatePercent: rate,
  };
  if (fireIndex === null || fireIndex < 0 || fireIndex >= rows.length) {
    return { ...base, outcome: 'none', fireDate: null, checks: [], previous: null, bridge: null };
  }
  const window = firstWindow(rows);
  const bridged = window === null || fireIndex < window;
  const checks = bridged ? [] : rows.slice(fireIndex, fireIndex + 12).map(check);
  let previous: FireDateExplanation['previous'] = null;
  if (fireIndex > 0) {
    const before = fireIndex - 1;
    const failing = rows.slice(before, before + 12).find((row) => row.monthlyIncome < row.monthlyNeed);
    previous = { date: rows[before].date, failing: failing ? check(failing) : null };
  }
  return {
    ...base,
    outcome: fireIndex === 0 ? 'first' : 'found',
    fireDate: rows[fireIndex].date,
    checks,
    previous,
    bridge: bridged ? explainBridge(input, rows, fireIndex, rate) : null,
  };
}

/** Living on capital from the FIRE month until the last lifelong income starts, then the twelve checks. */
function explainBridge(input: FireProjectionInput, rows: readonly FireProjectionRow[], a: number, rate: number): FireBridgeExplanation | null {
  const startMonth = requireStartMonth(input.startDate);
  const starts = validIncomeStreams(input.recurringIncomeStreams)
    .filter((s) => s.end === null)
    .map((s) => Math.max(0, Math.round(s.start - startMonth)))
    .filter((s) => s > a && s < rows.length);
  if (starts.length === 0) return null;
  const u = Math.max(a + 11, Math.max(...starts));
  if (u >= rows.length) return null;
  const events = capitalEventsByMonth(input, rows.length);
  const { r } = monthlyRates(input);
  const steps: FireBridgeStep[] = [];
  let capital = rows[a].value;
  for (let b = a + 1; b <= u; b++) {
    const drawn = Math.max(0, rows[b].monthlyNeed - rows[b].externalIncome);
    const after = (capital + events[b] - drawn) * (1 + r);
    steps.push({ date: rows[b].date, capitalBefore: capital, capitalEvent: events[b], drawn, capitalAfter: after });
    capital = after;
  }
  const checks: FireDateCheck[] = rows.slice(u, u + 12).map((row) => {
    const availableWithdrawal = capital * rate / 1200;
    const total = availableWithdrawal + row.externalIncome;
    return {
      date: row.date,
      availableWithdrawal,
      externalIncome: row.externalIncome,
      need: row.monthlyNeed,
      total,
      balance: total - row.monthlyNeed,
      passes: total >= row.monthlyNeed,
    };
  });
  return { incomeStartDate: rows[u].date, steps, checks };
}
