// The access token a page's requests carry: the shared view's own token inside
// a public view, else the signed-in session's.

import { useAuth } from '../auth/AuthProvider';
import { usePublicView } from './publicView';

export function useWorkspaceAccessToken(): string | null {
  const view = usePublicView();
  const { session } = useAuth();
  return view ? view.accessToken : (session?.accessToken ?? null);
}
