import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../i18n/I18nProvider';
import { DesktopUpdateGate } from './DesktopUpdateGate';
import type { DesktopInternals } from './native';
import { forgetDesktopCompatibility } from './releaseManifest';

// A small model of the desktop host: its command bridge answers the HTTP, updater and process plugins.
interface Host {
  manifestStatus: number;
  manifest: unknown;
  update: { version: string } | null;
  installError: string | null;
  commands: string[];
  manifestUrls: string[];
}
let host: Host;

const manifest = (minimum: string, latest = minimum) => ({
  schemaVersion: 1,
  latestVersion: latest,
  minimumSupportedVersion: minimum,
  publishedAt: '2026-12-01T00:00:00Z',
  downloadPageUrl: 'http://127.0.0.1:3000/download/macos',
  dmgUrl: 'http://127.0.0.1:3000/downloads/macos/Brannoway-latest.dmg',
});

function json(value: unknown): Response {
  return new Response(JSON.stringify(value), { headers: { 'Content-Type': 'application/json' } });
}

function installHost(version: string, serverOrigin?: string): DesktopInternals {
  const internals: DesktopInternals = {
    platform: 'linux',
    appName: 'Brannoway',
    appVersion: version,
    ipcPath: '/__ipc/',
    serverOrigin,
    listeners: new Map(),
    emit(event, payload) {
      for (const listener of internals.listeners.get(event) ?? []) listener(payload);
    },
  };
  window.__TALLOWMERE_INTERNALS__ = internals;
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    const command = decodeURIComponent(url.slice('/__ipc/'.length));
    const args = JSON.parse(String(init.body ?? '{}')) as Record<string, any>;
    host.commands.push(command);
    switch (command) {
      case 'plugin:http|fetch':
        host.manifestUrls.push(args.clientConfig.url);
        return json(1);
      case 'plugin:http|fetch_send':
        return json({ status: host.manifestStatus, statusText: '', url: 'x', headers: [], rid: 2 });
      case 'plugin:http|fetch_read_body':
        return new Response(JSON.stringify(host.manifest), { headers: { 'Content-Type': 'application/octet-stream' } });
      case 'plugin:updater|check':
        return json(host.update ? { rid: 7, currentVersion: version, version: host.update.version, date: null, body: null, rawJson: {} } : null);
      case 'plugin:updater|download_and_install':
        internals.emit('updater://download-progress', { rid: 7, event: 'Started', data: { contentLength: null } });
        if (host.installError) return new Response(host.installError, { status: 500 });
        return json(null);
      case 'plugin:process|restart':
        return json(null);
      default:
        return new Response(`unknown ${command}`, { status: 404 });
    }
  });
  return internals;
}

function renderGate() {
  return render(
    <I18nProvider>
      <DesktopUpdateGate>
        <p>application</p>
      </DesktopUpdateGate>
    </I18nProvider>,
  );
}

beforeEach(() => {
  forgetDesktopCompatibility();
  host = { manifestStatus: 200, manifest: manifest('0.1.246'), update: null, installError: null, commands: [], manifestUrls: [] };
});

afterEach(() => {
  cleanup();
  delete window.__TALLOWMERE_INTERNALS__;
  vi.unstubAllGlobals();
});

describe('DesktopUpdateGate', () => {
  it('renders the application directly in a browser', () => {
    renderGate();
    expect(screen.getByText('application')).toBeTruthy();
  });

  it('opens the application once the manifest accepts the running version, fetching it once', async () => {
    installHost('0.1.246');
    host.manifest = manifest('v0.1.246-beta');
    const first = renderGate();
    expect(await screen.findByText('application')).toBeTruthy();
    first.unmount();
    renderGate();
    expect(await screen.findByText('application')).toBeTruthy();
    expect(host.manifestUrls).toHaveLength(1);
    expect(host.manifestUrls[0]).toMatch(/^http:\/\/127\.0\.0\.1:3000\/downloads\/macos\/release\.json\?t=\d+$/);
  });

  it('on the server a test build names, reads the manifest there and accepts its addresses only there', async () => {
    const own = 'http://127.0.0.1:41234';
    installHost('0.1.246', own);
    // The page reads the host's origin as its scripts load.
    vi.resetModules();
    const gate = await import('./DesktopUpdateGate');
    const check = await import('./releaseManifest');
    const i18n = await import('../i18n/I18nProvider');
    const renderOwn = () =>
      render(
        <i18n.I18nProvider>
          <gate.DesktopUpdateGate>
            <p>application</p>
          </gate.DesktopUpdateGate>
        </i18n.I18nProvider>,
      );
    const first = renderOwn();
    expect(await screen.findByText('We could not verify this app version')).toBeTruthy();
    expect(host.manifestUrls[0]).toMatch(/^http:\/\/127\.0\.0\.1:41234\/downloads\/macos\/release\.json\?t=\d+$/);
    first.unmount();
    check.forgetDesktopCompatibility();
    host.manifest = { ...manifest('0.1.246'), downloadPageUrl: `${own}/download/macos`, dmgUrl: `${own}/downloads/macos/Brannoway-latest.dmg` };
    renderOwn();
    expect(await screen.findByText('application')).toBeTruthy();
    expect(host.manifestUrls).toHaveLength(2);
  });

  it('blocks on a failing or invalid manifest until "Try again" finds it fixed', async () => {
    installHost('0.1.246');
    host.manifestStatus = 503;
    renderGate();
    expect(await screen.findByText('We could not verify this app version')).toBeTruthy();
    expect(screen.queryByText('application')).toBeNull();
    host.manifestStatus = 200;
    host.manifest = { ...manifest('0.1.246'), schemaVersion: '1' };
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(await screen.findByText('We could not verify this app version')).toBeTruthy();
    await vi.waitFor(() => expect(host.manifestUrls).toHaveLength(2));
    host.manifest = manifest('0.1.246');
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(await screen.findByText('application')).toBeTruthy();
  });

  it('requires the update below the minimum and reports a package that is missing, too old or badly signed', async () => {
    installHost('0.1.246');
    host.manifest = manifest('0.1.247');
    renderGate();
    expect(await screen.findByText('Update Brannoway to continue')).toBeTruthy();
    expect(screen.getByTestId('native-update-installed').textContent).toBe('0.1.246');
    expect(screen.getByTestId('native-update-minimum').textContent).toBe('0.1.247');

    fireEvent.click(screen.getByRole('button', { name: 'Update and restart' }));
    expect((await screen.findByTestId('native-update-error')).textContent).toBe(
      'The automatic update package is not available yet. Download the DMG manually.',
    );
    host.update = { version: '0.1.246' };
    fireEvent.click(screen.getByRole('button', { name: 'Update and restart' }));
    await vi.waitFor(() => expect(host.commands.filter((c) => c === 'plugin:updater|check')).toHaveLength(2));
    expect(host.commands).not.toContain('plugin:updater|download_and_install');

    host.update = { version: '0.1.247' };
    host.installError = 'The update package signature is not valid.';
    fireEvent.click(screen.getByRole('button', { name: 'Update and restart' }));
    await vi.waitFor(() =>
      expect(screen.getByTestId('native-update-error').textContent).toBe('The update package signature is not valid.'),
    );
    expect(host.commands).not.toContain('plugin:process|restart');

    host.installError = null;
    fireEvent.click(screen.getByRole('button', { name: 'Update and restart' }));
    await vi.waitFor(() => expect(host.commands).toContain('plugin:process|restart'));
  });
});
