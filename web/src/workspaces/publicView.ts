// The shared public view's context: present while a page renders inside a
// public read-only view of a workspace, absent (null) otherwise.

import { createContext, useContext } from 'react';
import type { ValueFormatSettings } from '../money/valueFormat';

export interface PublicViewPermissions {
  accounts: boolean;
  history: boolean;
  transactions: boolean;
  fire: boolean;
}

export interface PublicViewValue {
  workspace: { id: string; name: string; valueFormatSettings?: ValueFormatSettings | null };
  accessToken: string;
  /** The slug of the address ("/public/" + slug). */
  publicSlug?: string;
  basePath: string;
  firstPath: string;
  permissions: PublicViewPermissions;
}

export const PublicViewContext = createContext<PublicViewValue | null>(null);

export function usePublicView(): PublicViewValue | null {
  return useContext(PublicViewContext);
}
