// Ready-to-paste set-up texts for the local connector, and the check that
// tells whether an online server address is reachable only privately.

import { LOCAL_MCP_DEFAULT_PORT } from '../../../mcp';

export const LOCAL_MCP_SERVER_KEY = 'tallowmere-vault';
export const LOCAL_MCP_TOKEN_VARIABLE = 'TALLOWMERE_VAULT_TOKEN';
export const LOCAL_MCP_HEADER_VARIABLE = 'TALLOWMERE_AUTH_HEADER';
export const PAIRING_CODE_PLACEHOLDER = '<your-pairing-code>';

export interface LocalMcpSnippets {
  url: string;
  authorizationHeader: string;
  claudeDesktop: string;
  claudeCode: string;
  codexEnvUnix: string;
  codexEnvWindows: string;
  codexCommand: string;
  codexConfig: string;
}

export interface LocalMcpSnippetInput {
  port?: number | null;
  preferredPort?: number | null;
  code?: string | null;
}

/** The port in use: the running port, else the preferred one, else the default. */
export function snippetPort(input: LocalMcpSnippetInput): number {
  return input.port ?? input.preferredPort ?? LOCAL_MCP_DEFAULT_PORT;
}

export function localMcpSnippets(input: LocalMcpSnippetInput): LocalMcpSnippets {
  const code = input.code || PAIRING_CODE_PLACEHOLDER;
  const url = `http://127.0.0.1:${snippetPort(input)}/mcp`;
  const claudeDesktop = JSON.stringify(
    {
      mcpServers: {
        [LOCAL_MCP_SERVER_KEY]: {
          command: 'npx',
          args: ['-y', 'mcp-remote', url, '--transport', 'http-only', '--header', `Authorization:\${${LOCAL_MCP_HEADER_VARIABLE}}`],
          env: { [LOCAL_MCP_HEADER_VARIABLE]: `Bearer ${code}` },
        },
      },
    },
    null,
    2,
  );
  return {
    url,
    authorizationHeader: `Authorization: Bearer ${code}`,
    claudeDesktop,
    claudeCode: `claude mcp add --transport http --scope user ${LOCAL_MCP_SERVER_KEY} ${url} --header "Authorization: Bearer ${code}"`,
    codexEnvUnix: `export ${LOCAL_MCP_TOKEN_VARIABLE}=${code}`,
    codexEnvWindows: `setx ${LOCAL_MCP_TOKEN_VARIABLE} ${code}`,
    codexCommand: `codex mcp add ${LOCAL_MCP_SERVER_KEY} --url ${url} --bearer-token-env-var ${LOCAL_MCP_TOKEN_VARIABLE}`,
    codexConfig: [`[mcp_servers.${LOCAL_MCP_SERVER_KEY}]`, `url = "${url}"`, `bearer_token_env_var = "${LOCAL_MCP_TOKEN_VARIABLE}"`].join('\n'),
  };
}

/** True when the address points to this computer or a private network. */
export function isPrivateNetworkUrl(value: string): boolean {
  let host: string;
  try {
    host = new URL(value).hostname.toLowerCase();
  } catch {
    return false;
  }
  if (host.startsWith('[') && host.endsWith(']')) host = host.slice(1, -1);
  if (host === 'localhost' || host.endsWith('.localhost') || host.endsWith('.local') || host === '::1' || host === '0.0.0.0') return true;
  const match = /^(\d+)\.(\d+)\.(\d+)\.(\d+)$/.exec(host);
  if (!match) return false;
  const [a, b] = [Number(match[1]), Number(match[2])];
  return a === 127 || a === 10 || (a === 192 && b === 168) || (a === 172 && b >= 16 && b <= 31) || (a === 169 && b === 254);
}
