// A stand-in for the cloud record store the desktop program keeps its cloud
// vaults in, under "/__cloud/". Per container and account there is a private
// and a shared database of record zones; records carry typed fields (64-bit
// integers, strings, one asset) and a change tag renewed on every save; a
// save of several records is atomic and succeeds only while every stored
// record still has the change tag its object was fetched with. The owner of
// a record can share it read-only with accounts found by e-mail address;
// invited accounts accept the share link and then see the record in their
// shared database.
//
// Errors are answered with a non-2xx status and {"code": N}, N being the
// store's numeric error code (6 service unavailable, 7 rate limited, 9 not
// authenticated, 10 permission failure, 11 unknown item, 14 server record
// changed, 26 zone not found, 28 zone deleted by its user, ...).
//
// Payload framing: request and answer bodies that carry assets are one line
// of JSON, a line feed, then the asset bytes; an asset field names its
// `offset` and `size` in those bytes.
//
// Test switches ("/__cloud/test/...") exist only when the stand-in was started
// for tests: accounts, account status, faults for the next calls of a kind,
// zones deleted by their user, planted raw records and save counts.

import { randomBytes } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { readBody } from '../http/router.ts';

export const CLOUD_PREFIX = '/__cloud/';
export const DEFAULT_OWNER = '__defaultOwner__';
export const SHARE_RECORD_TYPE = 'cloudkit.share';
/**
 * The hosts share links are issued under (the first), names of our own under
 * the reserved example domain; they are never fetched. The transport accepts
 * links under the same two hosts and no other.
 */
export const SHARE_HOSTS = ['www.vault-share.example', 'vault-share.example'] as const;
export const MAX_ASSET_BYTES = 67_108_864;
/** A save may carry two assets; test switches get the same room. */
const BODY_LIMIT = MAX_ASSET_BYTES * 2 + 1024 * 1024;
/** Every other call carries a small JSON head. */
const SMALL_BODY_LIMIT = 1024 * 1024;

export const ACCOUNT_STATUSES = ['couldNotDetermine', 'available', 'restricted', 'noAccount', 'temporarilyUnavailable'] as const;
export type AccountStatus = (typeof ACCOUNT_STATUSES)[number];

type Field =
  | { type: 'int64'; value: string }
  | { type: 'string'; value: string }
  | { type: 'asset'; data: Buffer }
  | { type: 'raw'; value: unknown };

interface Participant {
  userRecordName: string;
  email: string;
  permission: 'readOnly' | 'readWrite';
  acceptance: 'invited' | 'accepted';
}

interface StoredRecord {
  recordType: string;
  recordName: string;
  changeTag: string;
  fields: Map<string, Field>;
  /** The share this record is the root of. */
  share?: string;
  /** Share records only. */
  participants?: Participant[];
  url?: string;
}

interface Zone {
  zoneName: string;
  records: Map<string, StoredRecord>;
}

interface Account {
  recordName: string;
  email: string;
  token: string;
  status: AccountStatus;
}

interface Fault {
  kind: string;
  count: number;
  code?: number;
  delayMs?: number;
  drop?: 'before' | 'after';
}

class CloudError extends Error {
  constructor(readonly code: number) {
    super(`cloud error ${code}`);
  }
}

const fail = (code: number): never => {
  throw new CloudError(code);
};

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown, limit = 1024): string => (typeof value === 'string' && value.length > 0 && value.length <= limit ? value : fail(1));

interface ShareLink {
  container: string;
  owner: string;
  zoneName: string;
  shareName: string;
}

export class RecordStore {
  private readonly accounts = new Map<string, Account>();
  /** container → owner record name → zone name → zone */
  private readonly zones = new Map<string, Map<string, Map<string, Zone>>>();
  /** container → owner record name → names of zones the owner deleted */
  private readonly deletedZones = new Map<string, Map<string, Set<string>>>();
  /** share token → where the share lives */
  private readonly links = new Map<string, ShareLink>();
  private faults: Fault[] = [];
  private readonly saves = new Map<string, number>();
  private readonly heldWaiters: Array<() => void> = [];
  private readonly idleWaiters: Array<() => void> = [];
  private held = 0;
  private tagCounter = 0;

  // ---- accounts -----------------------------------------------------------

  addAccount(recordName: string, email: string, token: string, status: AccountStatus = 'available'): void {
    if ([...this.accounts.values()].some((a) => a.recordName === recordName || a.email.toLowerCase() === email.toLowerCase())) {
      throw new Error('An account with that record name or address exists.');
    }
    this.accounts.set(token, { recordName, email, token, status });
  }

  setStatus(recordName: string, status: AccountStatus): boolean {
    const account = [...this.accounts.values()].find((a) => a.recordName === recordName);
    if (!account) return false;
    account.status = status;
    return true;
  }

  /** The signed-in account a token names; code 9 for none or one that is not available. */
  caller(token: string | undefined): Account {
    const account = token === undefined ? undefined : this.accounts.get(token);
    if (!account || account.status !== 'available') return fail(9);
    return account;
  }

  status(token: string | undefined): AccountStatus {
    const account = token === undefined ? undefined : this.accounts.get(token);
    return account?.status ?? 'noAccount';
  }

  // ---- zones --------------------------------------------------------------

  private ownerZones(container: string, owner: string): Map<string, Zone> {
    let byOwner = this.zones.get(container);
    if (!byOwner) this.zones.set(container, (byOwner = new Map()));
    let zones = byOwner.get(owner);
    if (!zones) byOwner.set(owner, (zones = new Map()));
    return zones;
  }

  private deletedSet(container: string, owner: string): Set<string> {
    let byOwner = this.deletedZones.get(container);
    if (!byOwner) this.deletedZones.set(container, (byOwner = new Map()));
    let names = byOwner.get(owner);
    if (!names) byOwner.set(owner, (names = new Set()));
    return names;
  }

  /** The zone a caller addresses in a database, with the owner it belongs to. */
  private zone(container: string, caller: Account, database: string, zoneName: string, ownerName: string): { zone: Zone; owner: string } {
    if (database === 'private') {
      if (ownerName !== DEFAULT_OWNER && ownerName !== caller.recordName) fail(10);
      const zone = this.ownerZones(container, caller.recordName).get(zoneName);
      if (!zone) return fail(this.deletedSet(container, caller.recordName).has(zoneName) ? 28 : 26);
      return { zone, owner: caller.recordName };
    }
    if (database !== 'shared') return fail(1);
    const zone = this.ownerZones(container, ownerName).get(zoneName);
    if (!zone || !this.acceptedShare(zone, caller)) return fail(26);
    return { zone, owner: ownerName };
  }

  private acceptedShare(zone: Zone, caller: Account): StoredRecord | undefined {
    for (const record of zone.records.values()) {
      if (record.recordType !== SHARE_RECORD_TYPE) continue;
      if (record.participants?.some((p) => p.userRecordName === caller.recordName && p.acceptance === 'accepted')) return record;
    }
    return undefined;
  }

  saveZone(container: string, caller: Account, database: string, zoneName: string): { zoneName: string; ownerName: string } {
    if (database !== 'private') fail(10);
    text(zoneName, 255);
    const zones = this.ownerZones(container, caller.recordName);
    if (!zones.has(zoneName)) zones.set(zoneName, { zoneName, records: new Map() });
    this.deletedSet(container, caller.recordName).delete(zoneName);
    return { zoneName, ownerName: DEFAULT_OWNER };
  }

  allZones(container: string, caller: Account, database: string): Array<{ zoneName: string; ownerName: string }> {
    if (database === 'private') {
      return [...this.ownerZones(container, caller.recordName).values()].map((z) => ({ zoneName: z.zoneName, ownerName: DEFAULT_OWNER }));
    }
    if (database !== 'shared') return fail(1);
    const out: Array<{ zoneName: string; ownerName: string }> = [];
    for (const [owner, zones] of this.zones.get(container) ?? []) {
      if (owner === caller.recordName) continue;
      for (const zone of zones.values()) if (this.acceptedShare(zone, caller)) out.push({ zoneName: zone.zoneName, ownerName: owner });
    }
    return out;
  }

  deleteZoneAsUser(container: string, owner: string, zoneName: string): boolean {
    const zones = this.ownerZones(container, owner);
    if (!zones.delete(zoneName)) return false;
    this.deletedSet(container, owner).add(zoneName);
    return true;
  }

  // ---- records ------------------------------------------------------------

  /** A record as the client sees it; assets become offsets into `tail`. */
  private render(record: StoredRecord, zoneName: string, ownerName: string, desiredKeys: string[] | null, tail: Buffer[]): Record<string, unknown> {
    const fields: Record<string, unknown> = {};
    let offset = tail.reduce((n, b) => n + b.length, 0);
    for (const [name, field] of record.fields) {
      if (desiredKeys && !desiredKeys.includes(name)) continue;
      if (field.type === 'asset') {
        fields[name] = { type: 'asset', offset, size: field.data.length };
        tail.push(field.data);
        offset += field.data.length;
      } else if (field.type === 'raw') {
        fields[name] = field.value;
      } else {
        fields[name] = { type: field.type, value: field.value };
      }
    }
    const out: Record<string, unknown> = {
      recordType: record.recordType,
      recordName: record.recordName,
      zone: { zoneName, ownerName },
      changeTag: record.changeTag,
      fields,
    };
    if (record.share) out.share = { recordName: record.share };
    if (record.recordType === SHARE_RECORD_TYPE) {
      out.participants = (record.participants ?? []).map((p) => ({ ...p }));
      if (record.url) out.url = record.url;
    }
    return out;
  }

  fetch(container: string, caller: Account, database: string, zoneName: string, ownerName: string, recordName: string, desiredKeys: string[] | null): { record: Record<string, unknown>; tail: Buffer[] } {
    const { zone } = this.zone(container, caller, database, zoneName, ownerName);
    const record = zone.records.get(recordName) ?? fail(11);
    if (database === 'shared') {
      const share = this.acceptedShare(zone, caller);
      if (!share || (record !== share && record.share !== share.recordName)) fail(11);
    }
    const tail: Buffer[] = [];
    const shownOwner = database === 'private' ? DEFAULT_OWNER : ownerName;
    return { record: this.render(record, zoneName, shownOwner, desiredKeys, tail), tail };
  }

  private nextTag(): string {
    this.tagCounter += 1;
    return `${this.tagCounter.toString(36)}-${randomBytes(4).toString('hex')}`;
  }

  /**
   * Saves records atomically in the caller's private database: each only
   * while the stored change tag is the one given (a record without a tag
   * only when none is stored); otherwise nothing is saved and the answer is
   * code 14.
   */
  modify(container: string, caller: Account, database: string, input: unknown[], tail: Buffer): Array<Record<string, unknown>> {
    if (database !== 'private') fail(10);
    const zones = this.ownerZones(container, caller.recordName);
    const prepared: Array<{ zone: Zone; record: StoredRecord; existing?: StoredRecord }> = [];
    for (const item of input) {
      if (!isObject(item) || !isObject(item.zone) || !isObject(item.fields)) return fail(1);
      const zoneName = text(item.zone.zoneName, 255);
      const ownerName = text(item.zone.ownerName, 255);
      if (ownerName !== DEFAULT_OWNER && ownerName !== caller.recordName) fail(10);
      const zone = zones.get(zoneName) ?? fail(this.deletedSet(container, caller.recordName).has(zoneName) ? 28 : 26);
      const recordName = text(item.recordName, 255);
      const recordType = text(item.recordType, 255);
      const existing = zone.records.get(recordName);
      const tag = item.changeTag;
      if (existing ? tag !== existing.changeTag : tag !== undefined && tag !== null) fail(14);
      if (existing && existing.recordType !== recordType) fail(14);
      const fields = new Map<string, Field>();
      for (const [name, raw] of Object.entries(item.fields)) {
        if (!isObject(raw)) return fail(1);
        if (raw.type === 'int64') {
          if (typeof raw.value !== 'string' || !/^-?\d{1,19}$/.test(raw.value)) fail(1);
          const big = BigInt(raw.value as string);
          if (big > 9223372036854775807n || big < -9223372036854775808n) fail(1);
          fields.set(name, { type: 'int64', value: big.toString() });
        } else if (raw.type === 'string') {
          if (typeof raw.value !== 'string') fail(1);
          fields.set(name, { type: 'string', value: raw.value as string });
        } else if (raw.type === 'asset') {
          const offset = raw.offset;
          const size = raw.size;
          if (!Number.isSafeInteger(offset) || !Number.isSafeInteger(size) || (offset as number) < 0 || (size as number) < 0) fail(1);
          if ((size as number) > MAX_ASSET_BYTES) fail(27);
          if ((offset as number) + (size as number) > tail.length) fail(1);
          fields.set(name, { type: 'asset', data: Buffer.from(tail.subarray(offset as number, (offset as number) + (size as number))) });
        } else {
          fail(1);
        }
      }
      // A save of a stored record names only the fields it changes.
      const merged = new Map(existing?.fields ?? []);
      for (const [name, field] of fields) merged.set(name, field);
      const record: StoredRecord = { recordType, recordName, changeTag: '', fields: merged };
      if (isObject(item.share)) record.share = text(item.share.recordName, 255);
      else if (existing?.share) record.share = existing.share;
      if (recordType === SHARE_RECORD_TYPE) {
        // The owner names the participants and their permission; whether
        // they accepted is the store's own knowledge.
        const wanted = Array.isArray(item.participants) ? item.participants : [];
        record.participants = wanted.map((p) => {
          if (!isObject(p)) return fail(1);
          const userRecordName = text(p.userRecordName, 255);
          const account = [...this.accounts.values()].find((a) => a.recordName === userRecordName) ?? fail(11);
          const previous = existing?.participants?.find((q) => q.userRecordName === userRecordName);
          const permission = p.permission === 'readWrite' ? 'readWrite' : p.permission === 'readOnly' ? 'readOnly' : fail(1);
          return { userRecordName, email: account.email, permission, acceptance: previous?.acceptance ?? 'invited' };
        });
        record.url = existing?.url;
      }
      prepared.push({ zone, record, existing });
    }
    // A share reference must name a share of the same zone, stored or saved here.
    for (const { zone, record } of prepared) {
      if (!record.share) continue;
      const target = prepared.find((p) => p.zone === zone && p.record.recordName === record.share)?.record ?? zone.records.get(record.share);
      if (!target || target.recordType !== SHARE_RECORD_TYPE) fail(1);
    }
    const out: Array<Record<string, unknown>> = [];
    for (const { zone, record } of prepared) {
      record.changeTag = this.nextTag();
      if (record.recordType === SHARE_RECORD_TYPE && !record.url) {
        const token = randomBytes(12).toString('base64url');
        record.url = `https://${SHARE_HOSTS[0]}/share/${token}`;
        this.links.set(token, { container, owner: caller.recordName, zoneName: zone.zoneName, shareName: record.recordName });
      }
      zone.records.set(record.recordName, record);
      const key = this.saveKey(container, caller.recordName, zone.zoneName, record.recordName);
      this.saves.set(key, (this.saves.get(key) ?? 0) + 1);
      out.push(this.render(record, zone.zoneName, DEFAULT_OWNER, [], []));
    }
    return out;
  }

  deleteRecord(container: string, caller: Account, database: string, zoneName: string, ownerName: string, recordName: string): void {
    if (database !== 'private') fail(10);
    const { zone } = this.zone(container, caller, database, zoneName, ownerName);
    const record = zone.records.get(recordName) ?? fail(11);
    zone.records.delete(recordName);
    if (record.recordType === SHARE_RECORD_TYPE) {
      for (const other of zone.records.values()) if (other.share === recordName) delete other.share;
      for (const [token, link] of this.links) if (link.zoneName === zoneName && link.shareName === recordName && link.owner === caller.recordName) this.links.delete(token);
    }
  }

  private saveKey(container: string, owner: string, zoneName: string, recordName: string): string {
    return JSON.stringify([container, owner, zoneName, recordName]);
  }

  saveCount(container: string, owner: string, zoneName: string, recordName: string): number {
    return this.saves.get(this.saveKey(container, owner, zoneName, recordName)) ?? 0;
  }

  // ---- sharing ------------------------------------------------------------

  lookupParticipant(email: string): { userRecordName: string; email: string } {
    const wanted = email.trim().toLowerCase();
    const account = [...this.accounts.values()].find((a) => a.email.toLowerCase() === wanted) ?? fail(11);
    return { userRecordName: account.recordName, email: account.email };
  }

  private link(url: string): ShareLink {
    let parsed: URL;
    try {
      parsed = new URL(url);
    } catch {
      return fail(11);
    }
    if (parsed.protocol !== 'https:' || !(SHARE_HOSTS as readonly string[]).includes(parsed.hostname.toLowerCase())) fail(11);
    const match = /^\/share\/([A-Za-z0-9_-]+)$/.exec(parsed.pathname) ?? fail(11);
    return this.links.get(match[1]) ?? fail(11);
  }

  metadata(caller: Account, url: string): Record<string, unknown> {
    const link = this.link(url);
    const zone = this.ownerZones(link.container, link.owner).get(link.zoneName) ?? fail(11);
    const share = zone.records.get(link.shareName) ?? fail(11);
    const root = [...zone.records.values()].find((r) => r.share === share.recordName);
    const ownerName = link.owner === caller.recordName ? DEFAULT_OWNER : link.owner;
    const out: Record<string, unknown> = {
      containerIdentifier: link.container,
      share: { zoneName: zone.zoneName, ownerName, recordName: share.recordName },
    };
    if (root) out.rootRecord = { zoneName: zone.zoneName, ownerName, recordName: root.recordName };
    return out;
  }

  accept(container: string, caller: Account, url: string): void {
    const link = this.link(url);
    if (link.container !== container) fail(10);
    const zone = this.ownerZones(link.container, link.owner).get(link.zoneName) ?? fail(11);
    const share = zone.records.get(link.shareName) ?? fail(11);
    const participant = share.participants?.find((p) => p.userRecordName === caller.recordName) ?? fail(10);
    participant.acceptance = 'accepted';
  }

  // ---- test switches ------------------------------------------------------

  addFault(fault: Fault): void {
    this.faults.push(fault);
  }

  /** The fault that the next call of a kind meets, used up by the call. */
  takeFault(kind: string): Fault | undefined {
    const index = this.faults.findIndex((f) => f.kind === kind && f.count > 0);
    if (index < 0) return undefined;
    const fault = this.faults[index];
    fault.count -= 1;
    if (fault.count === 0) this.faults.splice(index, 1);
    return fault;
  }

  holdStarted(): void {
    this.held += 1;
    for (const wake of this.heldWaiters.splice(0)) wake();
  }

  holdEnded(): void {
    this.held -= 1;
    if (this.held === 0) for (const wake of this.idleWaiters.splice(0)) wake();
  }

  /** Resolves once no delayed call is waiting (a cancelled client may take a moment to hang up). */
  waitForIdle(): Promise<void> {
    if (this.held === 0) return Promise.resolve();
    return new Promise((resolve) => this.idleWaiters.push(resolve));
  }

  /** Resolves once a delayed call is waiting. */
  waitForHeld(): Promise<void> {
    if (this.held > 0) return Promise.resolve();
    return new Promise((resolve) => this.heldWaiters.push(resolve));
  }

  /** Puts a record in place as it stands, without any of the save rules. */
  plant(container: string, owner: string, zoneName: string, input: Record<string, unknown> | null): { changeTag?: string; url?: string } {
    const zones = this.ownerZones(container, owner);
    let zone = zones.get(zoneName);
    if (!zone) zones.set(zoneName, (zone = { zoneName, records: new Map() }));
    // Without a record: the zone alone.
    if (!input) return {};
    const fields = new Map<string, Field>();
    for (const [name, raw] of Object.entries(isObject(input.fields) ? input.fields : {})) {
      if (isObject(raw) && raw.type === 'int64' && (typeof raw.value === 'string' || typeof raw.value === 'number')) {
        fields.set(name, { type: 'int64', value: String(raw.value) });
      } else if (isObject(raw) && raw.type === 'string' && typeof raw.value === 'string') {
        fields.set(name, { type: 'string', value: raw.value });
      } else if (isObject(raw) && raw.type === 'asset') {
        const data = typeof raw.base64 === 'string' ? Buffer.from(raw.base64, 'base64') : Buffer.alloc(Number(raw.size ?? 0), typeof raw.fill === 'string' ? raw.fill : 0);
        fields.set(name, { type: 'asset', data });
      } else {
        fields.set(name, { type: 'raw', value: raw });
      }
    }
    const recordName = typeof input.recordName === 'string' ? input.recordName : 'vault';
    const record: StoredRecord = {
      recordType: typeof input.recordType === 'string' ? input.recordType : 'TallowmereVault',
      recordName,
      changeTag: this.nextTag(),
      fields,
    };
    if (typeof input.share === 'string') record.share = input.share;
    const out: { changeTag?: string; url?: string } = { changeTag: record.changeTag };
    if (Array.isArray(input.participants)) {
      // A share of the planted record's zone with these invited addresses.
      record.recordType = SHARE_RECORD_TYPE;
      record.participants = input.participants.map((email) => {
        const found = this.lookupParticipant(String(email));
        return { userRecordName: found.userRecordName, email: found.email, permission: 'readOnly', acceptance: 'invited' };
      });
      const token = randomBytes(12).toString('base64url');
      record.url = `https://${SHARE_HOSTS[0]}/share/${token}`;
      this.links.set(token, { container, owner, zoneName, shareName: recordName });
      out.url = record.url;
    }
    zone.records.set(recordName, record);
    return out;
  }

  /** Everything a test may want to look at about one record. */
  inspect(container: string, owner: string, zoneName: string, recordName: string): Record<string, unknown> | null {
    const record = this.ownerZones(container, owner).get(zoneName)?.records.get(recordName);
    if (!record) return null;
    const out = this.render(record, zoneName, owner, null, []);
    out.saves = this.saveCount(container, owner, zoneName, recordName);
    const payload = record.fields.get('payload');
    if (payload?.type === 'asset') out.payloadBase64 = payload.data.toString('base64');
    return out;
  }
}

// ---- HTTP -------------------------------------------------------------------

/** Answers without reading the body, and closes the connection rather than drain what is left of it. */
function refuseUnread(req: IncomingMessage, res: ServerResponse, status: number, body: unknown): true {
  const bytes = Buffer.from(JSON.stringify(body));
  res.shouldKeepAlive = false;
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': String(bytes.length), 'Cache-Control': 'no-store', Connection: 'close' });
  res.end(bytes, () => req.socket.destroy());
  return true;
}

function sendJson(res: ServerResponse, status: number, body: unknown): void {
  const bytes = Buffer.from(JSON.stringify(body));
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': String(bytes.length), 'Cache-Control': 'no-store' }).end(bytes);
}

function sendFramed(res: ServerResponse, head: unknown, tail: Buffer[]): void {
  const line = Buffer.from(`${JSON.stringify(head)}\n`);
  const size = line.length + tail.reduce((n, b) => n + b.length, 0);
  res.writeHead(200, { 'Content-Type': 'application/x-cloud-records', 'Content-Length': String(size), 'Cache-Control': 'no-store' });
  res.write(line);
  for (const chunk of tail) res.write(chunk);
  res.end();
}

/** Splits a body into its JSON line and the asset bytes after it. */
function unframe(body: Buffer): { head: Record<string, unknown>; tail: Buffer } {
  const end = body.indexOf(0x0a);
  const headText = (end < 0 ? body : body.subarray(0, end)).toString('utf8');
  let head: unknown;
  try {
    head = headText.length ? JSON.parse(headText) : {};
  } catch {
    return fail(1);
  }
  if (!isObject(head)) return fail(1);
  return { head, tail: end < 0 ? Buffer.alloc(0) : body.subarray(end + 1) };
}

const CLIENT_KINDS = new Set(['status', 'user', 'zones/save', 'zones/list', 'records/fetch', 'records/modify', 'records/delete', 'participants/lookup', 'shares/metadata', 'shares/accept']);

export interface CloudStoreHandler {
  store: RecordStore;
  /** Answers a request under "/__cloud/"; false when the path is not one of the store's. */
  handle(req: IncomingMessage, res: ServerResponse, url: URL): Promise<boolean>;
}

export function createCloudStoreHandler(options: { testSwitches: boolean }): CloudStoreHandler {
  const store = new RecordStore();

  const bearer = (req: IncomingMessage): string | undefined => {
    const value = req.headers.authorization;
    return typeof value === 'string' && value.startsWith('Bearer ') ? value.slice(7) : undefined;
  };

  const clientCall = async (req: IncomingMessage, res: ServerResponse, kind: string, body: Buffer): Promise<void> => {
    const fault = store.takeFault(kind);
    if (fault?.delayMs) {
      store.holdStarted();
      try {
        await new Promise<void>((resolve) => {
          const timer = setTimeout(resolve, fault.delayMs);
          res.once('close', () => {
            clearTimeout(timer);
            resolve();
          });
        });
      } finally {
        store.holdEnded();
      }
      if (res.destroyed || res.writableEnded) return;
    }
    if (fault?.drop === 'before') {
      req.socket.destroy();
      return;
    }
    if (fault?.code !== undefined) {
      sendJson(res, 400, { code: fault.code });
      return;
    }
    const container = req.headers['x-cloud-container'];
    if (typeof container !== 'string' || !/^[A-Za-z0-9.-]{1,255}$/.test(container)) return sendJson(res, 400, { code: 1 });
    const token = bearer(req);
    try {
      const { head, tail } = unframe(body);
      const database = typeof head.database === 'string' ? head.database : 'private';
      let answer: { json: unknown; tail?: Buffer[] };
      switch (kind) {
        case 'status':
          answer = { json: { status: store.status(token) } };
          break;
        case 'user': {
          answer = { json: { recordName: store.caller(token).recordName } };
          break;
        }
        case 'zones/save':
          answer = { json: { zone: store.saveZone(container, store.caller(token), database, text(head.zoneName, 255)) } };
          break;
        case 'zones/list':
          answer = { json: { zones: store.allZones(container, store.caller(token), database) } };
          break;
        case 'records/fetch': {
          const zone = isObject(head.zone) ? head.zone : fail(1);
          const keys = Array.isArray(head.desiredKeys) ? head.desiredKeys.filter((k): k is string => typeof k === 'string') : null;
          const found = store.fetch(container, store.caller(token), database, text(zone.zoneName, 255), text(zone.ownerName, 255), text(head.recordName, 255), keys);
          answer = { json: { record: found.record }, tail: found.tail };
          break;
        }
        case 'records/modify': {
          const records = Array.isArray(head.records) ? head.records : fail(1);
          const saved = store.modify(container, store.caller(token), database, records, tail);
          if (fault?.drop === 'after') {
            req.socket.destroy();
            return;
          }
          answer = { json: { records: saved } };
          break;
        }
        case 'records/delete': {
          const zone = isObject(head.zone) ? head.zone : fail(1);
          store.deleteRecord(container, store.caller(token), database, text(zone.zoneName, 255), text(zone.ownerName, 255), text(head.recordName, 255));
          answer = { json: {} };
          break;
        }
        case 'participants/lookup':
          store.caller(token);
          answer = { json: { participant: store.lookupParticipant(text(head.email, 254)) } };
          break;
        case 'shares/metadata':
          answer = { json: { metadata: store.metadata(store.caller(token), text(head.url, 4096)) } };
          break;
        case 'shares/accept':
          store.accept(container, store.caller(token), text(head.url, 4096));
          answer = { json: {} };
          break;
        default:
          return sendJson(res, 404, { code: 1 });
      }
      if (fault?.drop === 'after') {
        req.socket.destroy();
        return;
      }
      if (answer.tail) sendFramed(res, answer.json, answer.tail);
      else sendJson(res, 200, answer.json);
    } catch (error) {
      if (error instanceof CloudError) return sendJson(res, 400, { code: error.code });
      throw error;
    }
  };

  const testCall = async (res: ServerResponse, kind: string, body: Buffer): Promise<void> => {
    let head: Record<string, unknown>;
    try {
      head = unframe(body).head;
    } catch {
      return sendJson(res, 400, { error: 'The body is not a JSON object.' });
    }
    const str = (name: string): string => {
      const value = head[name];
      if (typeof value !== 'string' || value.length === 0) throw new TypeError(`${name} is required.`);
      return value;
    };
    try {
      switch (kind) {
        case 'accounts': {
          const status = head.status === undefined ? 'available' : (head.status as AccountStatus);
          if (!(ACCOUNT_STATUSES as readonly string[]).includes(status)) throw new TypeError('Unknown status.');
          store.addAccount(str('recordName'), str('email'), str('token'), status);
          return sendJson(res, 200, {});
        }
        case 'status': {
          const status = str('status');
          if (!(ACCOUNT_STATUSES as readonly string[]).includes(status)) throw new TypeError('Unknown status.');
          return store.setStatus(str('recordName'), status as AccountStatus) ? sendJson(res, 200, {}) : sendJson(res, 404, { error: 'No such account.' });
        }
        case 'faults': {
          const faultKind = str('kind');
          if (!CLIENT_KINDS.has(faultKind)) throw new TypeError('Unknown kind.');
          const count = head.count === undefined ? 1 : Number(head.count);
          if (!Number.isInteger(count) || count < 1) throw new TypeError('count must be a whole number above zero.');
          const fault: Fault = { kind: faultKind, count };
          if (head.code !== undefined) fault.code = Number(head.code);
          if (head.delayMs !== undefined) fault.delayMs = Number(head.delayMs);
          if (head.drop === 'before' || head.drop === 'after') fault.drop = head.drop;
          store.addFault(fault);
          return sendJson(res, 200, {});
        }
        case 'held':
          await store.waitForHeld();
          return sendJson(res, 200, {});
        case 'idle':
          await store.waitForIdle();
          return sendJson(res, 200, {});
        case 'delete-zone':
          return store.deleteZoneAsUser(str('container'), str('owner'), str('zoneName')) ? sendJson(res, 200, {}) : sendJson(res, 404, { error: 'No such zone.' });
        case 'plant':
          return sendJson(res, 200, store.plant(str('container'), str('owner'), str('zoneName'), isObject(head.record) ? head.record : null));
        case 'inspect': {
          const found = store.inspect(str('container'), str('owner'), str('zoneName'), str('recordName'));
          return found ? sendJson(res, 200, found) : sendJson(res, 404, { error: 'No such record.' });
        }
        default:
          return sendJson(res, 404, { error: 'Not found.' });
      }
    } catch (error) {
      return sendJson(res, 400, { error: error instanceof Error ? error.message : String(error) });
    }
  };

  return {
    store,
    async handle(req, res, url) {
      if (!url.pathname.startsWith(CLOUD_PREFIX)) return false;
      const kind = url.pathname.slice(CLOUD_PREFIX.length);
      if (req.method !== 'POST') {
        sendJson(res, 405, { code: 1 });
        return true;
      }
      const isTest = kind.startsWith('test/');
      if (isTest && !options.testSwitches) return false;
      if (!isTest && !CLIENT_KINDS.has(kind)) return false;
      // What the headers already refuse is answered before a byte of the body is read.
      if (!isTest) {
        const container = req.headers['x-cloud-container'];
        if (typeof container !== 'string' || !/^[A-Za-z0-9.-]{1,255}$/.test(container)) return refuseUnread(req, res, 400, { code: 1 });
        if (kind !== 'status' && store.status(bearer(req)) !== 'available') return refuseUnread(req, res, 400, { code: 9 });
      }
      const limit = isTest || kind === 'records/modify' ? BODY_LIMIT : SMALL_BODY_LIMIT;
      if (Number(req.headers['content-length'] ?? 0) > limit) return refuseUnread(req, res, 413, { code: 27 });
      let body: Buffer;
      try {
        body = await readBody(req, limit);
      } catch {
        sendJson(res, 413, { code: 27 });
        return true;
      }
      if (isTest) await testCall(res, kind.slice(5), body);
      else await clientCall(req, res, kind, body);
      return true;
    },
  };
}
