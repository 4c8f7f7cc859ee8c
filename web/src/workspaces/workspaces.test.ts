import { beforeEach, describe, expect, it, vi } from 'vitest';

const calls: { method: string; path: string; body: unknown; workspace: string | null }[] = [];
let failOn: string | null = null;

vi.mock('../api/client', () => ({
  api: vi.fn(async (path: string, init: RequestInit = {}) => {
    const method = (init.method ?? 'GET').toUpperCase();
    const workspace = new Headers(init.headers).get('x-workspace-id');
    calls.push({ method, path, body: init.body ? JSON.parse(String(init.body)) : undefined, workspace });
    if (failOn === `${method} ${path}`) throw new Error('refused');
    if (method === 'POST' && path === '/workspaces') return { id: 'w1', name: 'Home', storageMode: JSON.parse(String(init.body)).storageMode, role: 'OWNER' };
    if (method === 'POST' && path.endsWith('/people')) return { id: `srv-${JSON.parse(String(init.body)).name}` };
    if (method === 'POST') return { id: `${path.split('/')[1]}-1` };
    if (method === 'GET' && path === '/fire-plan') return { expectedAnnualReturn: '5', safeWithdrawalRate: '4', somethingElse: 'dropped' };
    return null;
  }),
}));

const { runWorkspaceSetup, validateSetup, SetupValidationError } = await import('./setupWizard');
const { defaultCurrencyForZone, safeDownloadName, safeExportName } = await import('./setupDefaults');
type Input = Parameters<typeof runWorkspaceSetup>[0];

const input = (patch: Partial<Input> = {}): Input => ({
  name: 'Home',
  baseCurrency: 'PLN',
  timezone: 'Europe/Warsaw',
  storageMode: 'CLOUD',
  portfolioName: 'Main',
  people: [
    { id: 'p1', name: 'Ann', birthMonth: '1990-04' },
    { id: 'p2', name: 'Ben', birthMonth: '' },
  ],
  account: {
    name: 'Bank',
    ownerId: 'p2',
    kind: 'BALANCE',
    investmentType: 'STANDARD',
    balanceType: 'LOAN',
    effect: 'LIABILITY',
    liquidity: 'HIGH',
    includeInFire: true,
    supportedCurrencies: ['PLN'],
  },
  ...patch,
});

const deps = () => ({ createDeviceDocument: vi.fn(async () => {}), select: vi.fn(), onCreated: vi.fn() });

beforeEach(() => {
  calls.length = 0;
  failOn = null;
});

describe('first-time set-up', () => {
  it('creates everything in order with the new workspace header and ends with the FIRE plan household', async () => {
    const d = deps();
    await runWorkspaceSetup(input(), d);
    expect(calls.map((c) => `${c.method} ${c.path}`)).toEqual([
      'POST /workspaces',
      'POST /portfolios',
      'POST /workspaces/w1/people',
      'POST /workspaces/w1/people',
      'POST /accounts',
      'POST /accounts/accounts-1/balance-positions',
      'GET /fire-plan',
      'PUT /fire-plan',
    ]);
    expect(calls.slice(1).every((c) => c.workspace === 'w1')).toBe(true);
    expect(calls[4]!.body).toMatchObject({ ownerPersonId: 'srv-Ben', kind: 'BALANCE', portfolioId: 'portfolios-1' });
    expect(calls[5]!.body).toMatchObject({ ownerName: 'Ben', type: 'LOAN', effect: 'LIABILITY' });
    expect(calls[7]!.body).toEqual({ expectedAnnualReturn: '5', safeWithdrawalRate: '4', householdSize: 2, householdPersonIds: ['srv-Ann', 'srv-Ben'] });
    expect(d.select).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['an owner who is not among the people', { account: { ...input().account, ownerId: 'nobody' } }, 'workspaces.selectOwner'],
    ['a blank person', { people: [{ id: 'p1', name: ' ', birthMonth: '' }] }, 'workspaces.personNameRequired'],
    ['a name over 120 characters', { name: 'x'.repeat(121) }, 'workspaces.nameRequired'],
    ['no currency', { account: { ...input().account, supportedCurrencies: [] } }, 'workspaces.currenciesRequired'],
    ['a bad birth month', { people: [{ id: 'p2', name: 'Ben', birthMonth: '1990-13' }] }, 'workspaces.birthMonthInvalid'],
  ])('refuses %s before any request', async (_label, patch, key) => {
    expect(validateSetup(input(patch as Partial<Input>))).toBe(key);
    await expect(runWorkspaceSetup(input(patch as Partial<Input>), deps())).rejects.toBeInstanceOf(SetupValidationError);
    expect(calls).toEqual([]);
  });

  it('an investment account sends its type and no balance position', async () => {
    await runWorkspaceSetup(input({ account: { ...input().account, kind: 'INVESTMENT', investmentType: 'IKE' } }), deps());
    expect(calls.find((c) => c.path === '/accounts')!.body).toMatchObject({ investmentAccountType: 'IKE' });
    expect(calls.some((c) => c.path.includes('balance-positions'))).toBe(false);
  });

  it('a PRIVATE workspace whose device document cannot be created is deleted on the server again', async () => {
    const d = deps();
    d.createDeviceDocument.mockRejectedValueOnce(new Error('disk full'));
    await expect(runWorkspaceSetup(input({ storageMode: 'PRIVATE' }), d)).rejects.toThrow('disk full');
    expect(calls.map((c) => `${c.method} ${c.path}`)).toEqual(['POST /workspaces', 'DELETE /workspaces/w1']);
    expect(calls[1]!.body).toEqual({ workspaceName: 'Home' });
    expect(d.select).not.toHaveBeenCalled();
  });
});

describe('defaults and file names', () => {
  it.each([
    ['Europe/Warsaw', 'PLN'],
    ['Europe/Berlin', 'EUR'],
    ['America/New_York', 'USD'],
    ['UTC', 'USD'],
  ])('%s suggests %s', (zone, currency) => expect(defaultCurrencyForZone(zone)).toBe(currency));

  it.each([
    ['Dom Łódź 2024!', 'Dom-o-dz-2024'],
    ['Épargne', 'E-pargne'],
    ['???', 'vault'],
  ])('export name of %s', (name, safe) => expect(safeExportName(name)).toBe(safe));

  it.each([
    ['../../etc/passwd', 'passwd'],
    ['C:\\Users\\x\\backup.tallowbk', 'backup.tallowbk'],
    ['.hidden', 'hidden'],
    ['a\u0000b<c>.tallowbk', 'abc.tallowbk'],
    ['', 'fallback.tallowbk'],
    [null, 'fallback.tallowbk'],
  ])('download name %j', (name, safe) => expect(safeDownloadName(name as string | null, 'fallback.tallowbk')).toBe(safe));
});
