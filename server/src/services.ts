// What every feature of the stand-in is handed: the database, the settings,
// the installation's secrets, the clock, the outbox and the log.

import type { Db } from './db/database.ts';
import type { InstallationSecrets } from './config/installation.ts';
import type { Outbox } from './mail/outbox.ts';

export interface StandInConfig {
  readonly dataDir: string;
  /** Origin used in links the stand-in hands out (e-mails, sign-in providers); never taken from request headers. */
  publicOrigin: string;
  readonly accessTokenTtlSeconds: number;
  readonly refreshTtlSeconds: number;
  /** A browser session's lifetime from its last refresh (24 hours unless a test sets it). */
  readonly webSessionTtlSeconds?: number;
  /** E-mail addresses that get the administrator role. */
  readonly adminEmails: ReadonlySet<string>;
  /** Built web interface folder, served at "/" (entry "/app"); null to serve none. */
  readonly webDistDir: string | null;
  /** Folder of published product web site files (downloads, help). */
  readonly siteDir: string;
  readonly releaseVersion: string;
  readonly minimumSupportedVersion: string;
  /** The stand-in identity provider answers (tests only). */
  readonly testIdentityProvider: boolean;
  /** Threads that answer the heavy read models of CLOUD workspaces; 0 answers them on the request thread. */
  readonly readModelThreads: number;
}

export interface Clock {
  now(): number;
}

export interface Services {
  readonly db: Db;
  readonly config: StandInConfig;
  readonly secrets: InstallationSecrets;
  readonly clock: Clock;
  readonly outbox: Outbox;
  log(line: string): void;
}
