import { cleanup, render, screen } from '@testing-library/react';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { dictionary } from '../i18n/dictionary';
import { I18nProvider } from '../i18n/I18nProvider';
import { LANGUAGES } from '../platform/languages';
import { resolveAccent } from '../platform/theme/theme';
import { pickEntryWorkspace } from './entryPick';
import { StaticEnvironmentFeatures } from './EnvironmentFeaturesProvider';
import { EditorRoute, FeatureRoute, FireAccessRoute, PrivateVaultRoute } from './guards';
import { portfoliosAccountsRedirect } from './PortfoliosAccountsRoute';
import { clearSelectedWorkspace, selectWorkspace, type WorkspaceRole } from '../platform/selectedWorkspace';
import { resolveSettingsTab } from '../pages/settings/SettingsPage';
import { normalizeWorkspace, type Workspace } from '../workspaces/types';

const FRAME_NAMESPACES = ['nav', 'layout', 'commands', 'currencies', 'privacy', 'workspaces', 'settings'];

// Texts that are rightly the same as the English one in a language.
const SAME_AS_ENGLISH: Record<string, { languages: string[]; reason: string }> = {
  'nav.administration': { languages: ['fr'], reason: 'same word in French' },
  'layout.mobilePortfolio': { languages: ['de'], reason: 'same word in German' },
  'layout.tableActions': { languages: ['fr'], reason: 'same word in French' },
  'layout.mobileSections': { languages: ['fr'], reason: 'same word in French' },
  'commands.groupAction': { languages: ['fr'], reason: 'same word in French' },
  'commands.groupPage': { languages: ['fr'], reason: 'same word in French' },
  'commands.groupInstrument': { languages: ['pl', 'de', 'fr'], reason: 'same word in all three' },
  'workspaces.modePrivate': { languages: ['pl', 'de', 'fr'], reason: 'product name' },
  'workspaces.modeCloud': { languages: ['pl', 'de', 'fr'], reason: 'product name' },
  'workspaces.roleAdmin': { languages: ['pl'], reason: 'same word in Polish' },
  'workspaces.stepName': { languages: ['de'], reason: 'same word in German' },
  'workspaces.stepPortfolio': { languages: ['de'], reason: 'same word in German' },
  'workspaces.personName': { languages: ['de'], reason: 'same word in German' },
  'workspaces.typeStandard': { languages: ['de', 'fr'], reason: 'same word in German and French' },
  'workspaces.typeCrypto': { languages: ['fr'], reason: 'same word in French' },
  'workspaces.public.transactions': { languages: ['fr'], reason: 'same word in French' },
  'privacy.toggleTitle': { languages: ['pl'], reason: 'key names of the shortcut, as on Polish keyboards' },
  'privacy.wifi': { languages: ['pl', 'fr'], reason: 'technology name' },
  'settings.tabAi': { languages: ['pl'], reason: 'abbreviation used in Polish' },
  'settings.accent.graphite': { languages: ['fr'], reason: 'same word in French' },
  'settings.accent.indigo': { languages: ['fr'], reason: 'same word in French' },
  'settings.accent.brannoway': { languages: ['pl', 'de', 'fr'], reason: 'product name' },
  'settings.currencyDisplay.SYMBOL': { languages: ['pl'], reason: 'same word in Polish; the examples are currency signs' },
  'settings.mcp.local.badge': { languages: ['pl', 'de', 'fr'], reason: 'product name' },
  'settings.mcp.tool.search_transactions': { languages: ['fr'], reason: 'same word in French' },
};

describe('frame dictionary', () => {
  it('every frame key has four texts, and no Polish, German or French text repeats the English one unless listed with a reason', () => {
    const problems: string[] = [];
    for (const [key, entry] of dictionary) {
      if (!FRAME_NAMESPACES.includes(key.split('.')[0]!)) continue;
      for (const language of LANGUAGES) if (!entry[language]?.trim()) problems.push(`${key}: ${language} missing`);
      for (const language of ['pl', 'de', 'fr'] as const) {
        if (entry[language] === entry.en && !SAME_AS_ENGLISH[key]?.languages.includes(language)) problems.push(`${key}: ${language} untranslated`);
      }
    }
    for (const [key, { languages }] of Object.entries(SAME_AS_ENGLISH)) {
      const entry = dictionary.get(key);
      for (const language of languages) if (entry?.[language as 'pl'] !== entry?.en) problems.push(`${key}: listed but translated in ${language}`);
    }
    expect(problems).toEqual([]);
  });
});

describe('pre-paint accent script', () => {
  const html = readFileSync(join(process.cwd(), 'index.html'), 'utf8');
  const script = /<script id="pre-paint-accent">([\s\S]*?)<\/script>/.exec(html)![1]!;
  it.each([
    ['nothing stored', {}],
    ['a kept accent', { 'tallowmere:accent': 'teal' }],
    ['the old default before migration', { 'tallowmere:accent': 'graphite' }],
    ['graphite chosen after migration', { 'tallowmere:accent': 'graphite', 'tallowmere:accent-brannoway-migrated': '1' }],
    ['the earlier name', { 'tallowmere:accent': 'sapphire', 'tallowmere:accent-brannoway-migrated': '1' }],
    ['an unknown value', { 'tallowmere:accent': 'pink' }],
  ])('agrees with the theme module: %s', (_label, stored) => {
    const seed = () => {
      localStorage.clear();
      for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    };
    seed();
    new Function(script)();
    const painted = document.documentElement.getAttribute('data-accent');
    const paintedStore = JSON.stringify({ ...localStorage });
    seed();
    expect(painted).toBe(resolveAccent());
    expect(paintedStore).toBe(JSON.stringify({ ...localStorage }));
  });
});

const ws = (id: string, storageMode: 'CLOUD' | 'PRIVATE'): Workspace => normalizeWorkspace({ id, name: id, storageMode, role: 'OWNER' })!;

describe('workspace picked by /app', () => {
  const list = [ws('p1', 'PRIVATE'), ws('c1', 'CLOUD'), ws('c2', 'CLOUD'), ws('p2', 'PRIVATE')];
  it.each([
    ['the stored CLOUD workspace', 'c2', ['p1', 'p2'], 'c2'],
    ['the stored PRIVATE one when usable', 'p2', ['p2'], 'p2'],
    ['the first CLOUD one when the stored PRIVATE one is not usable', 'p2', [], 'c1'],
    ['the first CLOUD one when nothing is stored', null, ['p1'], 'c1'],
    ['the first CLOUD one when the stored one is gone', 'gone', [], 'c1'],
  ])('%s', async (_label, stored, usable, expected) => {
    const pick = await pickEntryWorkspace(list, stored, async (w) => (usable as string[]).includes(w.id));
    expect(pick?.id).toBe(expected);
  });

  it('the first usable PRIVATE one without CLOUD workspaces, else none', async () => {
    const privateOnly = [ws('p1', 'PRIVATE'), ws('p2', 'PRIVATE')];
    expect((await pickEntryWorkspace(privateOnly, null, async (w) => w.id === 'p2'))?.id).toBe('p2');
    expect(await pickEntryWorkspace(privateOnly, 'p1', async () => false)).toBeNull();
  });

  it('reads role texts in any case and a missing FIRE flag by role', () => {
    expect(normalizeWorkspace({ id: 'a', role: 'owner' })).toMatchObject({ role: 'OWNER', canAccessFire: true });
    expect(normalizeWorkspace({ id: 'a', role: 'EDITOR' })).toMatchObject({ canAccessFire: true });
    expect(normalizeWorkspace({ id: 'a', role: 'VIEWER' })).toMatchObject({ canAccessFire: false });
    expect(normalizeWorkspace({ id: 'a', role: 'VIEWER', canAccessFire: true })).toMatchObject({ canAccessFire: true });
  });
});

function Where() {
  const location = useLocation();
  return <p data-testid="where">{location.pathname}</p>;
}

function renderAt(path: string, element: React.ReactNode) {
  return render(
    <I18nProvider initialLanguage="en">
      <StaticEnvironmentFeatures enabled={['BENCHMARKS']}>
        <MemoryRouter initialEntries={[path]}>
          <Routes>
            <Route path="/guarded" element={element} />
            <Route path="*" element={<Where />} />
          </Routes>
        </MemoryRouter>
      </StaticEnvironmentFeatures>
    </I18nProvider>,
  );
}

describe('route guards', () => {
  afterEach(cleanup);
  beforeEach(() => {
    localStorage.clear();
    clearSelectedWorkspace();
  });
  const page = <p data-testid="where">page</p>;
  const select = (role: WorkspaceRole, mode: 'CLOUD' | 'PRIVATE' = 'CLOUD', fire?: boolean) => selectWorkspace('w1', 'W', mode, role, fire);

  it.each([
    ['a VIEWER on an editor page', () => select('VIEWER'), <EditorRoute>{page}</EditorRoute>, '/dashboard'],
    ['an EDITOR on an editor page', () => select('EDITOR'), <EditorRoute>{page}</EditorRoute>, 'page'],
    ['FIRE without a workspace', () => {}, <FireAccessRoute>{page}</FireAccessRoute>, '/workspaces'],
    ['FIRE without FIRE access', () => select('EDITOR', 'CLOUD', false), <FireAccessRoute>{page}</FireAccessRoute>, '/dashboard'],
    ['FIRE with access', () => select('OWNER'), <FireAccessRoute>{page}</FireAccessRoute>, 'page'],
    ['a vault page with a CLOUD workspace', () => select('OWNER'), <PrivateVaultRoute>{page}</PrivateVaultRoute>, '/settings'],
    ['a vault page with a PRIVATE workspace', () => select('OWNER', 'PRIVATE'), <PrivateVaultRoute>{page}</PrivateVaultRoute>, 'page'],
    ['a switched-off feature', () => select('OWNER'), <FeatureRoute feature="ALLOCATION_PLAN">{page}</FeatureRoute>, '/dashboard'],
    ['a switched-on feature', () => select('OWNER'), <FeatureRoute feature="BENCHMARKS">{page}</FeatureRoute>, 'page'],
  ])('%s', (_label, arrange, element, expected) => {
    arrange();
    renderAt('/guarded', element);
    expect(screen.getByTestId('where').textContent).toBe(expected);
  });
});

describe('address rewrites', () => {
  it.each([
    [undefined, '?tab=people&x=1', '/portfolios-accounts/people?x=1'],
    [undefined, '', '/portfolios-accounts/management'],
    [undefined, '?tab=nonsense', '/portfolios-accounts/management'],
    ['bogus', '?x=1', '/portfolios-accounts/management?x=1'],
    ['sharing', '', null],
    ['sharing', '?tab=people', '/portfolios-accounts/sharing'],
  ])('workspace set-up tab %s %s', (tab, search, expected) => {
    expect(portfoliosAccountsRedirect(tab, search)).toBe(expected);
  });

  const base = { hash: '', aiAvailable: true, mcpEnabled: true, featuresReady: true };
  it.each([
    ['query tab', { pathTab: undefined, search: '?tab=security' }, 'security', '/settings/security'],
    ['no tab', { pathTab: undefined, search: '' }, 'ui', null],
    ['unknown path tab', { pathTab: 'bogus', search: '' }, 'ui', '/settings/appearance'],
    ['oauthLinked', { pathTab: 'appearance', search: '?oauthLinked=google' }, 'security', '/settings/security?oauthLinked=google'],
    ['AI without features', { pathTab: 'ai', search: '', aiAvailable: false }, 'ui', '/settings/appearance'],
    ['AI apps without MCP', { pathTab: 'ai-apps', search: '', mcpEnabled: false }, 'ui', '/settings/appearance'],
    ['AI apps before the features load', { pathTab: 'ai-apps', search: '', mcpEnabled: false, featuresReady: false }, 'aiApps', null],
    ['MCP fragment on security', { pathTab: 'security', search: '', hash: '#local-mcp' }, 'aiApps', '/settings/ai-apps#local-mcp'],
  ])('settings: %s', (_label, input, tab, replaceWith) => {
    expect(resolveSettingsTab({ ...base, ...input })).toEqual({ tab, replaceWith });
  });
});
