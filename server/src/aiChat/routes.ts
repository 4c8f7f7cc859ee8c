// The stand-in's AI assistant for online workspaces. There is no model here:
// a fixed keyword table on the last question picks the reply, and every
// figure a reply cites comes from the workspace's own data through the same
// local-service code that answers the data paths.
//
// Keyword table (case-insensitive, first match wins):
//   "net worth" / "majątek"                   -> the net worth of GET "/net-worth", tool get_net_worth
//   "scenario" / "scenariusz"                 -> a proposal to create a FIRE scenario (return −1 pp)
//   "profile" / "household" / "gospodarstw"   -> a household suggestion stored for review
//   "table" / "formula" / "tabel"             -> a reply with a list, a table and formulas
//   anything else                             -> a short reply naming these topics

import { randomUUID } from 'node:crypto';
import type { IncomingMessage } from 'node:http';
import { runAiScenarioTool } from '../../../web/src/fire/aiScenarios.ts';
import { normalizeScenarioSettings } from '../../../web/src/fire/scenarios.ts';
import { requireWorkspaceAccess, type WorkspaceAccess } from '../access/workspaceAccess.ts';
import { applySchema } from '../db/database.ts';
import { HttpError, badRequest } from '../http/errors.ts';
import { ok, type Answer, type RequestContext, type Router } from '../http/router.ts';
import type { Services } from '../services.ts';
import { settingsOf } from '../sharing/store.ts';
import type { WorkspaceDataHandler } from '../workspaces/dataGateway.ts';
import { addressedWorkspace } from '../workspaces/dataGateway.ts';
import { workspaceView } from '../workspaces/store.ts';

export const AI_CHAT_QUESTION_LIMIT = 2000;
export const DEFAULT_AI_CHAT_DAILY_LIMIT = 20;

const SCHEMA = `
CREATE TABLE IF NOT EXISTS ai_chat_usage (
  workspace_id TEXT NOT NULL,
  day TEXT NOT NULL,
  messages INTEGER NOT NULL,
  PRIMARY KEY (workspace_id, day)
);`;

export interface AiChatOptions {
  dailyLimit?: number;
  /** Whether the environment switch of the chat is on (read per request). */
  chatEnabled: () => boolean;
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

export function registerAiChatRoutes(router: Router, services: Services, cloudData: WorkspaceDataHandler, options: AiChatOptions): void {
  applySchema(services.db, SCHEMA);
  const dailyLimit = options.dailyLimit ?? DEFAULT_AI_CHAT_DAILY_LIMIT;
  const today = () => new Date(services.clock.now()).toISOString().slice(0, 10);
  const used = (workspaceId: string) =>
    (services.db.prepare('SELECT messages FROM ai_chat_usage WHERE workspace_id = ? AND day = ?').get(workspaceId, today()) as { messages: number } | undefined)?.messages ?? 0;
  const count = (workspaceId: string) =>
    services.db
      .prepare('INSERT INTO ai_chat_usage (workspace_id, day, messages) VALUES (?, ?, 1) ON CONFLICT(workspace_id, day) DO UPDATE SET messages = messages + 1')
      .run(workspaceId, today());

  /** The caller's access to an online workspace whose chat is switched on. */
  const chatAccess = (ctx: RequestContext, need: 'read' | 'write'): { workspaceId: string; access: WorkspaceAccess } => {
    const workspaceId = addressedWorkspace(ctx);
    if (!workspaceId) throw badRequest('The X-Workspace-Id header is required.', 'WORKSPACE_REQUIRED');
    const access = requireWorkspaceAccess(ctx, services, workspaceId, need);
    if (access.membership.storage_mode === 'PRIVATE') {
      throw new HttpError(403, 'AI_UNAVAILABLE_FOR_PRIVATE_VAULT', 'AI features are not available for a Private Vault workspace.');
    }
    if (!options.chatEnabled() || settingsOf(services.db, workspaceId).ai_account_chat !== 1) {
      throw new HttpError(403, 'AI_CHAT_DISABLED', 'AI chat is not enabled for this workspace.');
    }
    return { workspaceId, access };
  };

  /** One request to the workspace's data, answered by the local-service code. */
  const data = async (ctx: RequestContext, workspaceId: string, access: WorkspaceAccess, method: string, path: string, body?: unknown): Promise<unknown> => {
    const text = body === undefined ? null : Buffer.from(JSON.stringify(body), 'utf8');
    const inner: RequestContext = {
      ...ctx,
      method,
      path: path.split('?')[0],
      rawBody: async () => text ?? Buffer.alloc(0),
      json: async () => body,
      header: (name: string) => (name.toLowerCase() === 'content-type' ? (text ? 'application/json' : undefined) : ctx.header(name)),
      req: ctx.req as IncomingMessage,
    };
    const answer: Answer | null = await cloudData({ ctx: inner, workspaceId, method, path, access });
    return answer && answer.kind === 'json' ? answer.data : null;
  };

  router.get('/ai-chat/status', (ctx) => {
    const { workspaceId } = chatAccess(ctx, 'read');
    return ok({ messagesToday: used(workspaceId), dailyLimit });
  });

  router.get('/ai-chat/mentions', async (ctx) => {
    const { workspaceId, access } = chatAccess(ctx, 'read');
    const items: Array<{ kind: string; label: string; detail?: string }> = [];
    const portfolios = await data(ctx, workspaceId, access, 'GET', '/portfolios');
    for (const portfolio of Array.isArray(portfolios) ? portfolios : []) {
      if (isRecord(portfolio) && typeof portfolio.name === 'string') items.push({ kind: 'portfolio', label: portfolio.name });
    }
    const accounts = await data(ctx, workspaceId, access, 'GET', '/accounts');
    for (const account of Array.isArray(accounts) ? accounts : []) {
      if (isRecord(account) && typeof account.name === 'string') {
        items.push({ kind: 'account', label: account.name, ...(typeof account.currency === 'string' ? { detail: account.currency } : {}) });
      }
    }
    const papers = await data(ctx, workspaceId, access, 'GET', '/papers');
    const seen = new Set<string>();
    for (const row of isRecord(papers) && Array.isArray(papers.rows) ? papers.rows : []) {
      if (!isRecord(row) || typeof row.ticker !== 'string' || row.ticker === '' || seen.has(row.ticker)) continue;
      seen.add(row.ticker);
      items.push({ kind: 'security', label: row.ticker, ...(typeof row.name === 'string' ? { detail: row.name } : {}) });
    }
    return ok({ items });
  });

  router.post('/ai-chat/messages', async (ctx) => {
    const { workspaceId, access } = chatAccess(ctx, 'read');
    const body = await ctx.json();
    if (!isRecord(body) || !Array.isArray(body.messages)) throw badRequest('The messages are missing.', 'VALIDATION_FAILED');
    const last = [...body.messages].reverse().find((m) => isRecord(m) && m.role === 'user' && typeof m.content === 'string') as { content: string } | undefined;
    if (!last || last.content.trim() === '') throw badRequest('The question is missing.', 'VALIDATION_FAILED');
    if (last.content.length > AI_CHAT_QUESTION_LIMIT) throw new HttpError(400, 'AI_CHAT_MESSAGE_TOO_LONG', 'The message is too long. Shorten it to 2,000 characters.');
    if (used(workspaceId) >= dailyLimit) {
      throw new HttpError(429, 'AI_CHAT_DAILY_LIMIT_REACHED', 'The daily AI chat message limit for this workspace has been reached. Try again tomorrow.');
    }
    const reply = await scriptedReply(last.content, (method, path, payload) => data(ctx, workspaceId, access, method, path, payload), access.membership.role !== 'VIEWER');
    count(workspaceId);
    const question = last.content.replace(/\s+/g, ' ').trim();
    return ok({
      ...reply,
      usage: { messagesToday: used(workspaceId), dailyLimit },
      ...(body.generateTitle === true ? { title: question.length > 40 ? `${question.slice(0, 39).trimEnd()}…` : question } : {}),
    });
  });

  router.post('/ai-chat/fire-scenarios', async (ctx) => {
    const { workspaceId, access } = chatAccess(ctx, 'write');
    const body = await ctx.json();
    if (!isRecord(body) || typeof body.action !== 'string') throw badRequest('The action is missing.', 'VALIDATION_FAILED');
    const plan = await data(ctx, workspaceId, access, 'GET', '/fire-plan');
    const planRecord = isRecord(plan) ? plan : {};
    const forecastStart = new Date(services.clock.now()).toISOString().slice(0, 7);
    const properties = await data(ctx, workspaceId, access, 'GET', '/properties');
    const settings = normalizeScenarioSettings(planRecord.scenarioSettings, 'AI', forecastStart);
    const result = runAiScenarioTool(body.action, body.args, settings, {
      forecastStartMonth: forecastStart,
      desiredMonthlySpending: Number(planRecord.desiredMonthlySpending) || 0,
      properties: (Array.isArray(properties) ? properties : []).filter(isRecord).map((p) => ({
        id: String(p.id),
        name: String(p.name ?? ''),
        countedInFireCapital: p.includeEquityInFire === true,
      })),
      language: 'en',
      baseCurrency: String(workspaceView(access.membership).baseCurrency ?? 'PLN'),
      marker: { kind: 'ai', source: 'chat', client: 'Brannoway', at: new Date(services.clock.now()).toISOString() },
      newId: randomUUID,
    });
    if (!result.ok) throw new HttpError(400, result.code, result.error);
    await data(ctx, workspaceId, access, 'PUT', '/fire-plan/scenarios', { scenarioSettings: result.settings });
    return ok({ status: result.status, aiScenarioRef: result.reference });
  });
}

type DataCall = (method: string, path: string, body?: unknown) => Promise<unknown>;

interface Reply {
  answer: string;
  toolsUsed: string[];
  proposals?: unknown[];
  householdSuggestions?: unknown[];
}

async function scriptedReply(question: string, call: DataCall, canEdit: boolean): Promise<Reply> {
  const text = question.toLowerCase();
  if (/net worth|majątek/.test(text)) {
    const netWorth = await call('GET', '/net-worth');
    const totals = isRecord(netWorth) && isRecord(netWorth.totals) ? netWorth.totals : {};
    const currency = isRecord(netWorth) && typeof netWorth.baseCurrency === 'string' ? netWorth.baseCurrency : '';
    const value = Number(totals.netWorthBase ?? 0).toFixed(2);
    return { answer: `Your net worth is **${value} ${currency}**.`, toolsUsed: ['get_net_worth'] };
  }
  if (/scenario|scenariusz/.test(text)) {
    const label = 'Return −1 pp';
    return {
      answer: 'Here is a scenario with a return one percentage point lower than in your plan. Save it to see it next to your plan.',
      toolsUsed: ['get_fire_plan'],
      proposals: [
        {
          id: randomUUID(),
          action: 'create_fire_scenario',
          args: { label, changes: [{ type: 'RETURN', value: -1 }] },
          preview: { scenario: { label, assumptions: ['Return: −1 pp'], issue: true } },
        },
      ],
    };
  }
  if (/profile|household|gospodarstw/.test(text)) {
    const suggestionText = 'We want to keep six months of expenses in cash.';
    const notNoted = (why: string): Reply => ({ answer: `${why} Nothing was noted for your household profile.`, toolsUsed: ['get_household_profile'] });
    if (!canEdit) return notNoted('You can view this workspace only.');
    let stored: unknown;
    try {
      stored = await call('POST', '/household-profile/suggestions', {
        args: { target: 'safetyNet', text: suggestionText, reason: 'Mentioned in the chat.' },
        source: 'chat',
        client: 'Brannoway',
      });
    } catch {
      stored = null;
    }
    if (isRecord(stored) && stored.ok === true && isRecord(stored.suggestion)) {
      const suggestion = stored.suggestion;
      return {
        answer: 'I noted something for your household profile. Accept it to add it.',
        toolsUsed: ['get_household_profile'],
        householdSuggestions: [{ id: suggestion.id, target: suggestion.target, text: suggestion.text, reason: suggestion.reason ?? null }],
      };
    }
    // The refusal names why (sharing or suggestions switched off, too many waiting): say so instead of claiming a note.
    const code = isRecord(stored) && typeof stored.code === 'string' ? stored.code : '';
    if (code === 'HOUSEHOLD_PROFILE_NOT_SHARED') return notNoted('Your household profile is not shared with AI.');
    if (code === 'HOUSEHOLD_SUGGESTIONS_NOT_ALLOWED') return notNoted(`AI may not suggest additions to your household profile. You can add this yourself: “${suggestionText}”`);
    if (code === 'HOUSEHOLD_SUGGESTIONS_LIMIT') return notNoted('Ten suggestions already wait for your review.');
    return notNoted('The suggestion could not be stored.');
  }
  if (/table|formula|tabel|wzór/.test(text)) {
    return {
      answer: [
        '## How the figures fit together',
        '- Contributions grow the capital',
        '- Returns compound it',
        '',
        '| Item | Value |',
        '|---|---|',
        '| Rate | 4% |',
        '',
        'The capital needed is $C = \\frac{12 \\cdot S}{r}$, and over $n$ years:',
        '$$FV = P \\times (1 + r)^n$$',
      ].join('\n'),
      toolsUsed: [],
    };
  }
  return { answer: 'I can tell you about your net worth, propose a FIRE scenario, or note something for your household profile.', toolsUsed: [] };
}
