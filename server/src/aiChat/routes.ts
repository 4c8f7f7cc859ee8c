// The stand-in's AI assistant for online workspaces. There is no model here:
// a fixed keyword table on the last question picks the reply, and every
// figure a reply cites comes from the workspace's own data through the same
// local-service code that answers the data paths.
//
// Keyword table (case-insensitive, first match wins; English, Polish, German and French words):
//   "net worth" / "majątek" / "nettovermögen" / "patrimoine"  -> the net worth of GET "/net-worth", tool get_net_worth
//   "scenario" / "scenariusz" / "szenario" / "scénario"       -> a proposal to create a FIRE scenario (return −1 pp)
//   "profile" / "household" / "gospodarstw" / "profil" / …    -> a household suggestion stored for review
//   "table" / "formula" / "tabel" / "wzór" / "formel" / …     -> a reply with a list, a table and formulas
//   anything else                                              -> a short reply naming these topics
// Replies are written in the question's `language` (en, pl, de, fr; others get English).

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
);
CREATE TABLE IF NOT EXISTS ai_chat_applied_proposals (
  workspace_id TEXT NOT NULL,
  proposal_ref TEXT NOT NULL,
  status TEXT NOT NULL,
  ai_scenario_ref TEXT,
  PRIMARY KEY (workspace_id, proposal_ref)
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
  /** Counts a question before its reply, in one statement that refuses past the limit; a failed reply stays counted. */
  const count = (workspaceId: string): boolean =>
    dailyLimit > 0 &&
    services.db
      .prepare(
        `INSERT INTO ai_chat_usage (workspace_id, day, messages) VALUES (?, ?, 1)
         ON CONFLICT(workspace_id, day) DO UPDATE SET messages = messages + 1 WHERE messages < ?`,
      )
      .run(workspaceId, today(), dailyLimit).changes === 1;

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
    const portfolioNames = new Map<string, string>();
    for (const portfolio of Array.isArray(portfolios) ? portfolios : []) {
      if (!isRecord(portfolio) || typeof portfolio.name !== 'string') continue;
      items.push({ kind: 'portfolio', label: portfolio.name });
      portfolioNames.set(String(portfolio.id), portfolio.name);
    }
    const accounts = await data(ctx, workspaceId, access, 'GET', '/accounts');
    for (const account of Array.isArray(accounts) ? accounts : []) {
      if (!isRecord(account) || typeof account.name !== 'string') continue;
      // The detail: the account's portfolio and currencies ("Retirement · PLN, EUR").
      const currencies = Array.isArray(account.supportedCurrencies) ? account.supportedCurrencies.filter((c) => typeof c === 'string').join(', ') : '';
      const detail = [portfolioNames.get(String(account.portfolioId)) ?? '', currencies].filter((part) => part !== '').join(' · ');
      items.push({ kind: 'account', label: account.name, ...(detail ? { detail } : {}) });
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
    if (!count(workspaceId)) {
      throw new HttpError(429, 'AI_CHAT_DAILY_LIMIT_REACHED', 'The daily AI chat message limit for this workspace has been reached. Try again tomorrow.');
    }
    const reply = await scriptedReply(last.content, scriptLanguage(body.language), (method, path, payload) => data(ctx, workspaceId, access, method, path, payload), access.membership.role !== 'VIEWER', access.membership.can_access_fire === 1);
    const question = last.content.replace(/\s+/g, ' ').trim();
    return ok({
      ...reply,
      usage: { messagesToday: used(workspaceId), dailyLimit },
      ...(body.generateTitle === true ? { title: question.length > 40 ? `${question.slice(0, 39).trimEnd()}…` : question } : {}),
    });
  });

  // A proposal saved again (a reload while it was being saved shows it pending) answers what the first save did.
  type Applied = { status: unknown; aiScenarioRef: unknown };
  const appliedProposal = (workspaceId: string, ref: string): Applied | null => {
    const row = services.db.prepare('SELECT status, ai_scenario_ref FROM ai_chat_applied_proposals WHERE workspace_id = ? AND proposal_ref = ?').get(workspaceId, ref) as
      | { status: string; ai_scenario_ref: string | null }
      | undefined;
    return row ? { status: JSON.parse(row.status), aiScenarioRef: row.ai_scenario_ref === null ? null : JSON.parse(row.ai_scenario_ref) } : null;
  };
  const applying = new Map<string, Promise<Answer>>();

  router.post('/ai-chat/fire-scenarios', async (ctx) => {
    const { workspaceId, access } = chatAccess(ctx, 'write');
    const body = await ctx.json();
    if (!isRecord(body) || typeof body.action !== 'string') throw badRequest('The action is missing.', 'VALIDATION_FAILED');
    const sentRef = isRecord(body.args) ? body.args.proposalRef : undefined;
    const proposalRef = typeof sentRef === 'string' && sentRef.length > 0 && sentRef.length <= 100 ? sentRef : null;
    if (proposalRef === null) return applyScenario(ctx, workspaceId, access, body);
    const done = appliedProposal(workspaceId, proposalRef);
    if (done) return ok(done);
    const key = `${workspaceId}\u0000${proposalRef}`;
    const running = applying.get(key);
    if (running) return running;
    const run = applyScenario(ctx, workspaceId, access, body).then((answer) => {
      const applied = answer.kind === 'json' ? (answer.data as Applied) : null;
      if (applied) {
        services.db
          .prepare('INSERT OR IGNORE INTO ai_chat_applied_proposals (workspace_id, proposal_ref, status, ai_scenario_ref) VALUES (?, ?, ?, ?)')
          .run(workspaceId, proposalRef, JSON.stringify(applied.status ?? null), JSON.stringify(applied.aiScenarioRef ?? null));
      }
      return answer;
    });
    applying.set(key, run);
    try {
      return await run;
    } finally {
      applying.delete(key);
    }
  });

  async function applyScenario(ctx: RequestContext, workspaceId: string, access: WorkspaceAccess, body: Record<string, unknown>): Promise<Answer> {
    const plan = await data(ctx, workspaceId, access, 'GET', '/fire-plan');
    const planRecord = isRecord(plan) ? plan : {};
    const forecastStart = new Date(services.clock.now()).toISOString().slice(0, 7);
    const properties = await data(ctx, workspaceId, access, 'GET', '/properties');
    const settings = normalizeScenarioSettings(planRecord.scenarioSettings, 'AI', forecastStart);
    const result = runAiScenarioTool(String(body.action), body.args, settings, {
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
  }
}

type DataCall = (method: string, path: string, body?: unknown) => Promise<unknown>;

interface Reply {
  answer: string;
  toolsUsed: string[];
  proposals?: unknown[];
  householdSuggestions?: unknown[];
}

type Language = 'en' | 'pl' | 'de' | 'fr';

/** The script's sentences in the languages the web interface asks in (others get English). */
const SCRIPT: Record<Language, {
  netWorth: (value: string) => string;
  scenario: string;
  scenarioLabel: string;
  scenarioAssumption: string;
  noFire: string;
  noted: string;
  suggestion: string;
  reason: string;
  notNoted: string;
  viewer: string;
  notShared: string;
  notAllowed: (text: string) => string;
  limit: string;
  notStored: string;
  tableAnswer: string[];
  other: string;
}> = {
  en: {
    netWorth: (value) => `Your net worth is **${value}**.`,
    scenario: 'Here is a scenario with a return one percentage point lower than in your plan. Save it to see it next to your plan.',
    scenarioLabel: 'Return −1 pp',
    scenarioAssumption: 'Return: −1 pp',
    noFire: 'You do not have access to the FIRE plan of this workspace, so I cannot propose a scenario.',
    noted: 'I noted something for your household profile. Accept it to add it.',
    suggestion: 'We want to keep six months of expenses in cash.',
    reason: 'Mentioned in the chat.',
    notNoted: 'Nothing was noted for your household profile.',
    viewer: 'You can view this workspace only.',
    notShared: 'Your household profile is not shared with AI.',
    notAllowed: (text) => `AI may not suggest additions to your household profile. You can add this yourself: “${text}”`,
    limit: 'Ten suggestions already wait for your review.',
    notStored: 'The suggestion could not be stored.',
    tableAnswer: ['## How the figures fit together', '- Contributions grow the capital', '- Returns compound it', '', '| Item | Value |', '|---|---|', '| Rate | 4% |', '', 'The capital needed is $C = \\frac{12 \\cdot S}{r}$, and over \\(n\\) years:'],
    other: 'I can tell you about your net worth, propose a FIRE scenario, or note something for your household profile.',
  },
  pl: {
    netWorth: (value) => `Twój majątek netto wynosi **${value}**.`,
    scenario: 'Oto scenariusz ze stopą zwrotu niższą o jeden punkt procentowy niż w Twoim planie. Zapisz go, aby zobaczyć go obok planu.',
    scenarioLabel: 'Stopa zwrotu −1 p.p.',
    scenarioAssumption: 'Stopa zwrotu: −1 p.p.',
    noFire: 'Nie masz dostępu do planu FIRE tego obszaru roboczego, więc nie mogę zaproponować scenariusza.',
    noted: 'Zanotowałem coś do profilu Twojego gospodarstwa. Zaakceptuj, aby to dodać.',
    suggestion: 'Chcemy trzymać w gotówce równowartość sześciu miesięcy wydatków.',
    reason: 'Wspomniane w rozmowie.',
    notNoted: 'Nic nie zostało zanotowane w profilu gospodarstwa.',
    viewer: 'Możesz tylko przeglądać tę przestrzeń.',
    notShared: 'Profil gospodarstwa nie jest udostępniony AI.',
    notAllowed: (text) => `AI nie może sugerować uzupełnień profilu gospodarstwa. Możesz dopisać to sam: „${text}”`,
    limit: 'Dziesięć sugestii czeka już na Twój przegląd.',
    notStored: 'Nie udało się zapisać sugestii.',
    tableAnswer: ['## Jak łączą się te liczby', '- Wpłaty powiększają kapitał', '- Zyski go pomnażają', '', '| Pozycja | Wartość |', '|---|---|', '| Stopa | 4% |', '', 'Potrzebny kapitał to $C = \\frac{12 \\cdot S}{r}$, a po \\(n\\) latach:'],
    other: 'Mogę powiedzieć, ile wynosi Twój majątek netto, zaproponować scenariusz FIRE albo zanotować coś do profilu gospodarstwa.',
  },
  de: {
    netWorth: (value) => `Ihr Nettovermögen beträgt **${value}**.`,
    scenario: 'Hier ist ein Szenario mit einer um einen Prozentpunkt niedrigeren Rendite als in Ihrem Plan. Speichern Sie es, um es neben Ihrem Plan zu sehen.',
    scenarioLabel: 'Rendite −1 PP',
    scenarioAssumption: 'Rendite: −1 PP',
    noFire: 'Sie haben keinen Zugriff auf den FIRE-Plan dieses Arbeitsbereichs, daher kann ich kein Szenario vorschlagen.',
    noted: 'Ich habe etwas für Ihr Haushaltsprofil notiert. Nehmen Sie es an, um es hinzuzufügen.',
    suggestion: 'Wir möchten sechs Monatsausgaben in bar halten.',
    reason: 'Im Chat erwähnt.',
    notNoted: 'Für Ihr Haushaltsprofil wurde nichts notiert.',
    viewer: 'Sie können diesen Arbeitsbereich nur ansehen.',
    notShared: 'Ihr Haushaltsprofil wird nicht mit der KI geteilt.',
    notAllowed: (text) => `Die KI darf keine Ergänzungen zu Ihrem Haushaltsprofil vorschlagen. Sie können es selbst eintragen: „${text}“`,
    limit: 'Zehn Vorschläge warten bereits auf Ihre Prüfung.',
    notStored: 'Der Vorschlag konnte nicht gespeichert werden.',
    tableAnswer: ['## Wie die Zahlen zusammenhängen', '- Einzahlungen vergrößern das Kapital', '- Renditen vermehren es', '', '| Posten | Wert |', '|---|---|', '| Satz | 4% |', '', 'Das benötigte Kapital ist $C = \\frac{12 \\cdot S}{r}$, und nach \\(n\\) Jahren:'],
    other: 'Ich kann Ihnen Ihr Nettovermögen nennen, ein FIRE-Szenario vorschlagen oder etwas für Ihr Haushaltsprofil notieren.',
  },
  fr: {
    netWorth: (value) => `Votre patrimoine net s’élève à **${value}**.`,
    scenario: 'Voici un scénario avec un rendement inférieur d’un point à celui de votre plan. Enregistrez-le pour le voir à côté de votre plan.',
    scenarioLabel: 'Rendement −1 pp',
    scenarioAssumption: 'Rendement : −1 pp',
    noFire: 'Vous n’avez pas accès au plan FIRE de cet espace de travail ; je ne peux donc pas proposer de scénario.',
    noted: 'J’ai noté quelque chose pour le profil de votre foyer. Acceptez-le pour l’ajouter.',
    suggestion: 'Nous voulons garder six mois de dépenses en liquidités.',
    reason: 'Mentionné dans la discussion.',
    notNoted: 'Rien n’a été noté dans le profil de votre foyer.',
    viewer: 'Vous pouvez seulement consulter cet espace.',
    notShared: 'Le profil de votre foyer n’est pas partagé avec l’IA.',
    notAllowed: (text) => `L’IA ne peut pas suggérer d’ajouts au profil de votre foyer. Vous pouvez l’ajouter vous-même : « ${text} »`,
    limit: 'Dix suggestions attendent déjà votre examen.',
    notStored: 'La suggestion n’a pas pu être enregistrée.',
    tableAnswer: ['## Comment les chiffres s’articulent', '- Les versements augmentent le capital', '- Les rendements le font fructifier', '', '| Élément | Valeur |', '|---|---|', '| Taux | 4% |', '', 'Le capital nécessaire est $C = \\frac{12 \\cdot S}{r}$, et après \\(n\\) années :'],
    other: 'Je peux vous indiquer votre patrimoine net, proposer un scénario FIRE ou noter quelque chose pour le profil de votre foyer.',
  },
};

const LOCALES: Record<Language, string> = { en: 'en-GB', pl: 'pl-PL', de: 'de-DE', fr: 'fr-FR' };

export function scriptLanguage(value: unknown): Language {
  return value === 'pl' || value === 'de' || value === 'fr' ? value : 'en';
}

async function scriptedReply(question: string, language: Language, call: DataCall, canEdit: boolean, seesFire: boolean): Promise<Reply> {
  const text = question.toLowerCase();
  const say = SCRIPT[language];
  if (/net worth|majątek|nettovermögen|patrimoine/.test(text)) {
    const netWorth = await call('GET', '/net-worth');
    const totals = isRecord(netWorth) && isRecord(netWorth.totals) ? netWorth.totals : {};
    const currency = isRecord(netWorth) && typeof netWorth.baseCurrency === 'string' ? netWorth.baseCurrency : '';
    const amount = Number(totals.netWorthBase ?? 0);
    const value = new Intl.NumberFormat(LOCALES[language], { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(amount);
    return { answer: say.netWorth(`${value} ${currency}`.trim()), toolsUsed: ['get_net_worth'] };
  }
  if (/scenario|scenariusz|szenario|scénario/.test(text)) {
    if (!seesFire) return { answer: say.noFire, toolsUsed: [] };
    const label = say.scenarioLabel;
    return {
      answer: say.scenario,
      toolsUsed: ['get_fire_plan'],
      proposals: [
        {
          id: randomUUID(),
          action: 'create_fire_scenario',
          args: { label, changes: [{ type: 'RETURN', value: -1 }], proposalRef: randomUUID() },
          preview: { scenario: { label, assumptions: [say.scenarioAssumption], issue: true } },
        },
      ],
    };
  }
  if (/profile|household|gospodarstw|profil|haushalt|foyer/.test(text)) {
    const notNoted = (why: string): Reply => ({ answer: `${why} ${say.notNoted}`, toolsUsed: ['get_household_profile'] });
    if (!canEdit) return notNoted(say.viewer);
    let stored: unknown;
    try {
      stored = await call('POST', '/household-profile/suggestions', {
        args: { target: 'safetyNet', text: say.suggestion, reason: say.reason },
        source: 'chat',
        client: 'Brannoway',
      });
    } catch {
      stored = null;
    }
    if (isRecord(stored) && stored.ok === true && isRecord(stored.suggestion)) {
      const suggestion = stored.suggestion;
      return {
        answer: say.noted,
        toolsUsed: ['get_household_profile'],
        householdSuggestions: [{ id: suggestion.id, target: suggestion.target, text: suggestion.text, reason: suggestion.reason ?? null }],
      };
    }
    // The refusal names why (sharing or suggestions switched off, too many waiting): say so instead of claiming a note.
    const code = isRecord(stored) && typeof stored.code === 'string' ? stored.code : '';
    if (code === 'HOUSEHOLD_PROFILE_NOT_SHARED') return notNoted(say.notShared);
    if (code === 'HOUSEHOLD_SUGGESTIONS_NOT_ALLOWED') return notNoted(say.notAllowed(say.suggestion));
    if (code === 'HOUSEHOLD_SUGGESTIONS_LIMIT') return notNoted(say.limit);
    return notNoted(say.notStored);
  }
  if (/table|formula|tabel|wzór|formel|tableau|formule/.test(text)) {
    return { answer: [...say.tableAnswer, '$$FV = P \\times (1 + r)^n$$'].join('\n'), toolsUsed: [] };
  }
  return { answer: say.other, toolsUsed: [] };
}
