// The route table of the local service: each feature adds its routes here.

import type { Route } from '../router.ts';
import { routerRoutes } from './router.ts';
import { historyRoutes } from './history.ts';
import { benchmarkRoutes } from './benchmarks.ts';
import { paperRoutes } from './papers.ts';
import { fxRatesRoutes } from './fxRates.ts';
import { accountRoutes } from './accounts.ts';
import { transactionRoutes } from './transactions.ts';
import { summaryRoutes } from './summary.ts';
import { firePlanRoutes } from './firePlan.ts';
import { retirementRoutes } from './retirement.ts';
import { allocationPlanRoutes } from './allocationPlan.ts';
import { propertyRoutes } from './properties.ts';
import { netWorthRoutes } from './netWorth.ts';

export const VAULT_ROUTES: readonly Route[] = [...routerRoutes, ...historyRoutes, ...benchmarkRoutes, ...paperRoutes, ...fxRatesRoutes, ...accountRoutes, ...transactionRoutes, ...summaryRoutes, ...propertyRoutes, ...netWorthRoutes, ...retirementRoutes, ...allocationPlanRoutes, ...firePlanRoutes];
