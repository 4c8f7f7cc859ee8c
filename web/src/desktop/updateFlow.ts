// The signed self-update of the compatibility gate: find the package, download
// and install it with progress, then restart the program.

import { compareAppVersions } from './releaseManifest';
import type { DownloadEvent } from './updater';

export interface UpdateProgress {
  total: number | null;
  downloaded: number;
  /** Percent, or null while the total is unknown. */
  progress: number | null;
}

export const UNKNOWN_PROGRESS_WIDTH = 12;

export function nextUpdateProgress(state: UpdateProgress, event: DownloadEvent): UpdateProgress {
  if (event.event === 'Started') {
    const total = typeof event.data.contentLength === 'number' && event.data.contentLength > 0 ? event.data.contentLength : null;
    return { total, downloaded: 0, progress: total === null ? null : 0 };
  }
  if (event.event === 'Progress') {
    const downloaded = state.downloaded + event.data.chunkLength;
    const progress = state.total === null ? state.progress : Math.min(100, Math.round((downloaded * 100) / state.total));
    return { ...state, downloaded, progress };
  }
  return { ...state, progress: 100 };
}

/** The bar's width in percent. */
export function updateProgressWidth(progress: number | null): number {
  return progress ?? UNKNOWN_PROGRESS_WIDTH;
}

export class UpdateUnavailableError extends Error {}

/**
 * Installs the update of at least `minimumVersion` and restarts. Rejects with
 * UpdateUnavailableError when the updater offers nothing recent enough.
 */
export async function installRequiredUpdate(minimumVersion: string, onProgress: (progress: number | null) => void): Promise<void> {
  const updater = await import('./updater');
  const update = await updater.check({ target: updater.UPDATE_TARGET, timeout: 15_000 });
  if (!update || compareAppVersions(update.version, minimumVersion) < 0) throw new UpdateUnavailableError();
  let state: UpdateProgress = { total: null, downloaded: 0, progress: null };
  await update.downloadAndInstall((event) => {
    state = nextUpdateProgress(state, event);
    onProgress(state.progress);
  });
  await updater.relaunch();
}
