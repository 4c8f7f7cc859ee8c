// Opens http, https, mailto and tel URLs in the system's default handler.

import { invoke } from './native';

export async function openUrl(url: string): Promise<void> {
  await invoke('plugin:opener|open_url', { url });
}
