// Start-up of the local MCP bridge: once the page has rendered, and only in
// the desktop program, the bridge module is loaded and installed once.

import { useEffect } from 'react';
import { isDesktopApp } from '../desktop/native';

let started = false;

export function startLocalMcpBridge(): void {
  if (started || !isDesktopApp()) return;
  started = true;
  void import('./bridge').then((bridge) => bridge.installLocalMcpBridge()).catch(() => undefined);
}

/** Renders nothing; its first commit starts the bridge. */
export function LocalMcpBridgeStart(): null {
  useEffect(startLocalMcpBridge, []);
  return null;
}
