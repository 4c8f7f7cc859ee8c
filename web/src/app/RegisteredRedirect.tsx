// A redirect to a page that may not be part of this build yet: it follows the
// route table, and while the target opens no page it goes to a fallback
// instead of sending the user away from the application.

import { Navigate, useLocation } from 'react-router';
import { usePageRegistry } from './pageRegistry';

export function RegisteredRedirect({ to, otherwise }: { to: string; otherwise: string }) {
  const registry = usePageRegistry();
  const { search } = useLocation();
  const target = registry.has(to) ? to : otherwise;
  return <Navigate to={`${target}${target.includes('?') ? '' : search}`} replace />;
}
