// Desktop services the session uses, registered by the modules that own
// them: the device's Private Vault commands, and the deep-link and
// URL-opener plugins. Outside the desktop program none is needed; inside it,
// an operation whose service is not registered fails (or, for locking, has
// nothing to do).

export interface DeviceVaultService {
  isUnlocked(userId: string): Promise<boolean>;
  identityExists(userId: string): Promise<boolean>;
  requiresPassphrase(userId: string): Promise<boolean>;
  /** Runs the session-reset hooks first and announces the unlock after success. */
  unlock(userId: string, passphrase: string): Promise<void>;
  lock(): Promise<void>;
  /** Erases the user's device identity and documents; clears the pending-deletion key on success. */
  deleteIdentity(userId: string): Promise<void>;
}

export interface DeepLinkService {
  /** The links the program was launched with (or null). */
  getCurrent(): Promise<string[] | null>;
  /** Subscribes to links opened while the program runs; resolves to the unsubscribe function. */
  onOpenUrl(handler: (urls: string[]) => void): Promise<() => void>;
}

export interface DesktopLinkServices {
  loadDeepLinks(): Promise<DeepLinkService>;
  /** Opens a URL in the system's default browser. */
  openUrl(url: string): Promise<void>;
}

let deviceVault: DeviceVaultService | null = null;
let desktopLinks: DesktopLinkServices | null = null;

export function registerDeviceVaultService(service: DeviceVaultService | null): void {
  deviceVault = service;
}

export function deviceVaultService(): DeviceVaultService | null {
  return deviceVault;
}

export function registerDesktopLinkServices(services: DesktopLinkServices | null): void {
  desktopLinks = services;
}

export function desktopLinkServices(): DesktopLinkServices | null {
  return desktopLinks;
}
