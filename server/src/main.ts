// Starts the stand-in from the command line:
//   node --import tsx src/main.ts [--port 3000] [--data-dir DIR] [--web-dist DIR]
//     [--site-dir DIR] [--admin-email ADDRESS]... [--access-token-ttl SECONDS]
//     [--public-origin URL] [--log-requests] [--test-identity-provider] [--test-cloud-store] [--test-market-faults]
//     [--environment-feature KEY=on|off]... [--ai-chat-daily-limit N]
// --test-identity-provider turns on the stand-in sign-in provider, which signs
// anyone in as any address; --test-cloud-store turns on the cloud record
// store's test switches (accounts, faults, planted records); only test runs
// pass them.

import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { startStandIn } from './app.ts';

const FLAGS = new Set(['log-requests', 'test-identity-provider', 'test-cloud-store', 'test-market-faults']);
const KNOWN = new Set(['port', 'host', 'data-dir', 'web-dist', 'site-dir', 'admin-email', 'access-token-ttl', 'public-origin', 'environment-feature', 'ai-chat-daily-limit']);

function parseArgs(argv: string[]) {
  const values = new Map<string, string[]>();
  const flags = new Set<string>();
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    if (!arg.startsWith('--')) throw new Error(`Unexpected argument: ${arg}`);
    const name = arg.slice(2);
    if (!FLAGS.has(name) && !KNOWN.has(name)) throw new Error(`Unknown option: ${arg}`);
    if (FLAGS.has(name)) {
      flags.add(name);
      continue;
    }
    const value = argv[i + 1];
    if (value === undefined) throw new Error(`Missing value for --${name}`);
    values.set(name, [...(values.get(name) ?? []), value]);
    i += 1;
  }
  return { one: (name: string) => values.get(name)?.at(-1), all: (name: string) => values.get(name) ?? [], flags };
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const port = Number(args.one('port') ?? '3000');
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error('--port must be a port number.');
  const host = args.one('host') ?? '127.0.0.1';
  if (host !== '127.0.0.1' && host !== 'localhost') throw new Error('The stand-in listens on the loopback interface only.');
  const defaultDist = fileURLToPath(new URL('../../web/dist', import.meta.url));
  const webDist = args.one('web-dist') ?? (existsSync(defaultDist) ? defaultDist : null);
  const ttl = args.one('access-token-ttl');
  if (ttl !== undefined && !(Number.isInteger(Number(ttl)) && Number(ttl) > 0)) {
    throw new Error('--access-token-ttl must be a whole number of seconds above zero.');
  }
  const environmentFeatures: Record<string, boolean> = {};
  for (const setting of args.all('environment-feature')) {
    const match = /^([A-Z0-9_]+)=(on|off)$/.exec(setting);
    if (!match) throw new Error('--environment-feature takes KEY=on or KEY=off.');
    environmentFeatures[match[1]] = match[2] === 'on';
  }
  const chatLimit = args.one('ai-chat-daily-limit');
  if (chatLimit !== undefined && !(Number.isInteger(Number(chatLimit)) && Number(chatLimit) >= 0)) {
    throw new Error('--ai-chat-daily-limit must be a whole number.');
  }
  const standIn = await startStandIn({
    dataDir: args.one('data-dir') ?? fileURLToPath(new URL('../data', import.meta.url)),
    host,
    port,
    publicOrigin: args.one('public-origin'),
    webDistDir: webDist,
    siteDir: args.one('site-dir'),
    adminEmails: args.all('admin-email'),
    accessTokenTtlSeconds: ttl === undefined ? undefined : Number(ttl),
    logRequests: args.flags.has('log-requests'),
    testIdentityProvider: args.flags.has('test-identity-provider'),
    testCloudStore: args.flags.has('test-cloud-store'),
    testMarketFaults: args.flags.has('test-market-faults'),
    environmentFeatures,
    aiChatDailyLimit: chatLimit === undefined ? undefined : Number(chatLimit),
  });
  console.log(`Stand-in server listening at ${standIn.url}`);
  if (webDist) console.log(`Web interface: ${standIn.url}/app`);
  console.log(`Data folder: ${standIn.services.config.dataDir}`);
  if (standIn.services.config.testIdentityProvider) console.log('Test identity provider: on (anyone can sign in as any address).');
  const stop = () => {
    standIn.close().then(() => process.exit(0));
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

main().catch((error) => {
  console.error(error instanceof Error ? error.message : String(error));
  process.exit(1);
});
