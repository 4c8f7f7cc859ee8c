// Signed self-update and restart through the updater and process plugins.

import { invoke, listen } from './native';

export const UPDATE_TARGET = 'macos-universal';
export const UPDATER_PROGRESS_EVENT = 'updater://download-progress';

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data: Record<string, never> };

interface UpdateInfo {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}

export interface Update {
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
  /** Downloads, verifies the signature and installs; progress arrives through `onEvent`. */
  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void>;
}

export interface CheckOptions {
  target?: string;
  timeout?: number;
}

/** The update the manifest offers for this build, or null when there is none newer. */
export async function check(options: CheckOptions = {}): Promise<Update | null> {
  const info = await invoke<UpdateInfo | null>('plugin:updater|check', {
    target: options.target ?? UPDATE_TARGET,
    timeout: options.timeout ?? null,
  });
  if (!info) return null;
  return {
    currentVersion: info.currentVersion,
    version: info.version,
    date: info.date,
    body: info.body,
    rawJson: info.rawJson,
    async downloadAndInstall(onEvent) {
      const unlisten = listen<{ rid: number } & DownloadEvent>(UPDATER_PROGRESS_EVENT, (payload) => {
        if (payload && payload.rid === info.rid) onEvent?.({ event: payload.event, data: payload.data } as DownloadEvent);
      });
      try {
        await invoke('plugin:updater|download_and_install', { rid: info.rid });
      } finally {
        unlisten();
      }
    },
  };
}

/** Ends the program and starts it again (after an installed update). */
export async function relaunch(): Promise<void> {
  await invoke('plugin:process|restart');
}
