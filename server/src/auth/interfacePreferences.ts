// The signed-in user's interface preferences (theme, accent, text size and
// language), kept on the account so they follow the user to other devices.
// GET "/auth/me" answers them beside the user record; PATCH
// "/auth/me/preferences" stores any subset of them and answers all four.

import { requireCaller } from '../access/caller.ts';
import type { Db } from '../db/database.ts';
import { badRequest } from '../http/errors.ts';
import { asObject, type Body } from '../http/input.ts';
import { ok, type Router } from '../http/router.ts';
import type { Services } from '../services.ts';
import { LANGUAGES } from './users.ts';

export const INTERFACE_PREFERENCES_SCHEMA = `
CREATE TABLE IF NOT EXISTS auth_interface_preferences (
  user_id TEXT PRIMARY KEY REFERENCES auth_users(id) ON DELETE CASCADE,
  theme TEXT,
  accent TEXT,
  font_size TEXT,
  language TEXT,
  updated_at INTEGER NOT NULL
);
`;

export const THEME_PREFERENCES = ['LIGHT', 'DARK'] as const;
export const ACCENT_PREFERENCES = ['graphite', 'brannoway', 'teal', 'indigo', 'orange'] as const;
export const FONT_SIZE_PREFERENCES = ['SMALL', 'DEFAULT', 'LARGE'] as const;

export interface InterfacePreferences {
  themePreference: string | null;
  accentPreference: string | null;
  fontSizePreference: string | null;
  languagePreference: string | null;
}

interface PreferenceRow {
  theme: string | null;
  accent: string | null;
  font_size: string | null;
  language: string | null;
}

const FIELDS = [
  { field: 'themePreference', column: 'theme', allowed: THEME_PREFERENCES },
  { field: 'accentPreference', column: 'accent', allowed: ACCENT_PREFERENCES },
  { field: 'fontSizePreference', column: 'font_size', allowed: FONT_SIZE_PREFERENCES },
  { field: 'languagePreference', column: 'language', allowed: LANGUAGES },
] as const;

/** The stored preferences of a user; a field never stored is null. */
export function interfacePreferences(db: Db, userId: string): InterfacePreferences {
  const row = db
    .prepare('SELECT theme, accent, font_size, language FROM auth_interface_preferences WHERE user_id = ?')
    .get(userId) as PreferenceRow | undefined;
  return {
    themePreference: row?.theme ?? null,
    accentPreference: row?.accent ?? null,
    fontSizePreference: row?.font_size ?? null,
    languagePreference: row?.language ?? null,
  };
}

/** The fields of a request body, each checked against its allowed values; an absent or null field is left out. */
export function preferenceChanges(body: Body): Partial<Record<'theme' | 'accent' | 'font_size' | 'language', string>> {
  const changes: Partial<Record<'theme' | 'accent' | 'font_size' | 'language', string>> = {};
  for (const { field, column, allowed } of FIELDS) {
    const value = body[field];
    if (value === undefined || value === null) continue;
    if (typeof value !== 'string' || !(allowed as readonly string[]).includes(value)) {
      throw badRequest(`The field "${field}" must be one of: ${allowed.join(', ')}.`, 'VALIDATION_FAILED', { field });
    }
    changes[column] = value;
  }
  return changes;
}

export function registerInterfacePreferenceRoutes(router: Router, services: Services): void {
  services.db.exec(INTERFACE_PREFERENCES_SCHEMA);

  router.patch('/auth/me/preferences', async (ctx) => {
    const { user } = requireCaller(ctx, services);
    const changes = preferenceChanges(asObject(await ctx.json()));
    const columns = Object.keys(changes) as (keyof typeof changes)[];
    if (columns.length > 0) {
      const values = columns.map((column) => changes[column]!);
      const updates = columns.map((column) => `${column} = excluded.${column}`).join(', ');
      services.db
        .prepare(
          `INSERT INTO auth_interface_preferences (user_id, ${columns.join(', ')}, updated_at)
           VALUES (?, ${columns.map(() => '?').join(', ')}, ?)
           ON CONFLICT (user_id) DO UPDATE SET ${updates}, updated_at = excluded.updated_at`,
        )
        .run(user.id, ...values, services.clock.now());
    }
    return ok(interfacePreferences(services.db, user.id));
  });
}
