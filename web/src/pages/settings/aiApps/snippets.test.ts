import { describe, expect, it } from 'vitest';
import { isPrivateNetworkUrl, localMcpSnippets } from './snippets';

describe('localMcpSnippets', () => {
  it('builds every text from the running port and the pairing code', () => {
    const s = localMcpSnippets({ port: 47816, preferredPort: 47815, code: 'tmv_abc123' });
    expect(s.url).toBe('http://127.0.0.1:47816/mcp');
    expect(s.authorizationHeader).toBe('Authorization: Bearer tmv_abc123');
    expect(s.claudeDesktop).toBe(
      [
        '{',
        '  "mcpServers": {',
        '    "tallowmere-vault": {',
        '      "command": "npx",',
        '      "args": [',
        '        "-y",',
        '        "mcp-remote",',
        '        "http://127.0.0.1:47816/mcp",',
        '        "--transport",',
        '        "http-only",',
        '        "--header",',
        '        "Authorization:${TALLOWMERE_AUTH_HEADER}"',
        '      ],',
        '      "env": {',
        '        "TALLOWMERE_AUTH_HEADER": "Bearer tmv_abc123"',
        '      }',
        '    }',
        '  }',
        '}',
      ].join('\n'),
    );
    expect(s.claudeCode).toBe('claude mcp add --transport http --scope user tallowmere-vault http://127.0.0.1:47816/mcp --header "Authorization: Bearer tmv_abc123"');
    expect(s.codexEnvUnix).toBe('export TALLOWMERE_VAULT_TOKEN=tmv_abc123');
    expect(s.codexEnvWindows).toBe('setx TALLOWMERE_VAULT_TOKEN tmv_abc123');
    expect(s.codexCommand).toBe('codex mcp add tallowmere-vault --url http://127.0.0.1:47816/mcp --bearer-token-env-var TALLOWMERE_VAULT_TOKEN');
    expect(s.codexConfig).toBe('[mcp_servers.tallowmere-vault]\nurl = "http://127.0.0.1:47816/mcp"\nbearer_token_env_var = "TALLOWMERE_VAULT_TOKEN"');
  });

  it('uses the placeholder before a code exists and falls back to the preferred, then the default port', () => {
    const noCode = localMcpSnippets({ port: null, preferredPort: 47817, code: null });
    expect(noCode.url).toBe('http://127.0.0.1:47817/mcp');
    for (const text of [noCode.authorizationHeader, noCode.claudeDesktop, noCode.claudeCode, noCode.codexEnvUnix, noCode.codexEnvWindows]) {
      expect(text).toContain('<your-pairing-code>');
    }
    const noPort = localMcpSnippets({});
    expect(noPort.url).toBe('http://127.0.0.1:47815/mcp');
    expect(noPort.codexConfig).toContain('url = "http://127.0.0.1:47815/mcp"');
    expect(JSON.parse(noPort.claudeDesktop).mcpServers['tallowmere-vault'].env.TALLOWMERE_AUTH_HEADER).toBe('Bearer <your-pairing-code>');
    expect(noPort).toMatchObject({
      authorizationHeader: 'Authorization: Bearer <your-pairing-code>',
      claudeCode: 'claude mcp add --transport http --scope user tallowmere-vault http://127.0.0.1:47815/mcp --header "Authorization: Bearer <your-pairing-code>"',
      codexEnvUnix: 'export TALLOWMERE_VAULT_TOKEN=<your-pairing-code>',
      codexEnvWindows: 'setx TALLOWMERE_VAULT_TOKEN <your-pairing-code>',
      codexCommand: 'codex mcp add tallowmere-vault --url http://127.0.0.1:47815/mcp --bearer-token-env-var TALLOWMERE_VAULT_TOKEN',
      codexConfig: '[mcp_servers.tallowmere-vault]\nurl = "http://127.0.0.1:47815/mcp"\nbearer_token_env_var = "TALLOWMERE_VAULT_TOKEN"',
    });
    // A running server's port wins over the preferred one.
    expect(localMcpSnippets({ port: 47818, preferredPort: 47815 }).url).toBe('http://127.0.0.1:47818/mcp');
  });
});

describe('isPrivateNetworkUrl', () => {
  it.each([
    ['http://127.0.0.1:8080/mcp', true],
    ['http://127.255.3.4/mcp', true],
    ['https://10.1.2.3/mcp', true],
    ['https://172.16.0.1/mcp', true],
    ['https://172.31.255.255/mcp', true],
    ['https://192.168.1.20/mcp', true],
    ['http://169.254.10.1/mcp', true],
    ['http://localhost:3000/mcp', true],
    ['http://LOCALHOST/mcp', true],
    ['http://app.localhost/mcp', true],
    ['http://nas.local/mcp', true],
    ['http://[::1]:8080/mcp', true],
    ['http://0.0.0.0:8080/mcp', true],
    ['https://172.32.0.1/mcp', false],
    ['https://172.15.0.1/mcp', false],
    ['https://192.169.0.1/mcp', false],
    ['https://mcp.example.com/mcp', false],
    ['https://localhost.example.com/mcp', false],
    ['not a url', false],
  ])('%s → %s', (url, expected) => {
    expect(isPrivateNetworkUrl(url)).toBe(expected);
  });
});
