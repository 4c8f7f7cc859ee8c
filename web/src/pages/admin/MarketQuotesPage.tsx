// "/market-quotes/:section": the administrators' browsers of stored market
// data, one section at a time: the EOD matrix with refreshes, the current-quote
// readings, the exchange rates and the benchmarks. List filters live in the query string.

import { Navigate, useParams } from 'react-router';
import { BenchmarkList } from './BenchmarkList';
import { EodMatrix } from './EodMatrix';
import { FxList } from './FxList';
import { MqlList } from './MqlList';
import { QuotesFrame } from './QuotesFrame';
import { QUOTE_SECTIONS, type QuoteSection } from '../../quotes/browser';
import './admin.css';

export default function AdminQuotesSectionPage() {
  const { section } = useParams();
  if (!(QUOTE_SECTIONS as readonly string[]).includes(section ?? '')) return <Navigate to="/market-quotes/eod" replace />;
  const current = section as QuoteSection;
  return (
    <QuotesFrame current={current}>
      {current === 'eod' || current === 'crypto-eod' ? (
        <EodMatrix key={current} crypto={current === 'crypto-eod'} />
      ) : current === 'fx' ? (
        <FxList />
      ) : current === 'benchmarks' ? (
        <BenchmarkList />
      ) : (
        <MqlList key={current} crypto={current === 'crypto-mql'} />
      )}
    </QuotesFrame>
  );
}
