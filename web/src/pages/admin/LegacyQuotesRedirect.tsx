// Older quote addresses under "/admin/quotes" lead to the quote browsers.

import { Navigate, useParams } from 'react-router';
import { legacyQuotesTarget } from '../../quotes/browser';

export function LegacyQuotesRedirect() {
  const { section } = useParams();
  return <Navigate to={legacyQuotesTarget(section)} replace />;
}

export function LegacyEodQuoteRedirect() {
  const { instrumentId = '' } = useParams();
  return <Navigate to={`/market-quotes/eod/${encodeURIComponent(instrumentId)}`} replace />;
}
