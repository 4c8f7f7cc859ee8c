// The "Search instruments" dialog of the transaction form: a search on one
// exchange (or among crypto assets) 250 ms after typing.

import { useEffect, useState } from 'react';
import { api } from '../../api/client';
import { useI18n } from '../../i18n/I18nProvider';
import { instrumentDisplayName } from '../../transactions/form';
import { Badge, Field } from '../../ui/basics';
import { Modal } from '../../ui/Modal';

export interface FoundInstrument {
  ticker: string;
  name?: string;
  currency: string;
  exchangeCode: string;
  source?: string | null;
  category?: string | null;
  quoteUnit?: string | null;
  isin?: string | null;
  nominalValue?: string | null;
  maturityDate?: string | null;
}

export function InstrumentSearch({
  exchange,
  crypto,
  headers,
  token,
  onClose,
  onChoose,
}: {
  exchange: string;
  crypto: boolean;
  headers: Record<string, string>;
  token: string | null;
  onClose: () => void;
  onChoose: (instrument: FoundInstrument) => void;
}) {
  const { t } = useI18n();
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<FoundInstrument[] | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    const text = query.trim();
    if (!exchange || text.length < 2) {
      setResults(null);
      return undefined;
    }
    let live = true;
    const timer = window.setTimeout(() => {
      const params = new URLSearchParams({ exchange, query: text });
      api<FoundInstrument[]>(`/instruments/search?${params}`, { headers }, token).then(
        (list) => {
          if (!live) return;
          setFailed(false);
          setResults(Array.isArray(list) ? list : []);
        },
        () => {
          if (!live) return;
          setFailed(true);
          setResults(null);
        },
      );
    }, 250);
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
  }, [query, exchange, headers, token]);

  const subtitle = crypto ? t('transactions.searchCrypto') : exchange ? t('transactions.searchExchange', { exchange }) : t('transactions.selectExchangeFirst');
  return (
    <Modal title={t('transactions.searchTitle')} subtitle={subtitle} onClose={onClose} className="instrument-search">
      <Field hideLabel label={t('transactions.searchPlaceholder')}>
        <input autoFocus placeholder={t('transactions.searchPlaceholder')} value={query} onChange={(e) => setQuery(e.target.value)} />
      </Field>
      {failed ? <p className="transaction-error">{t('transactions.searchFailed')}</p> : null}
      {results && results.length === 0 ? (
        <p className="muted">
          {t('transactions.searchNone')}
          {crypto ? '' : ` ${t('transactions.searchElsewhere')}`}
        </p>
      ) : null}
      <ul className="instrument-search-results">
        {(results ?? []).map((item) => {
          const listedBond = item.category === 'LISTED_BOND';
          return (
            <li key={`${item.exchangeCode}:${item.ticker}:${item.currency}`}>
              <button type="button" onClick={() => onChoose(item)}>
                <strong>{item.ticker}</strong>
                {item.source === 'WHITEBIT' ? <Badge>WhiteBIT</Badge> : null}
                {listedBond ? <Badge tone="info">{t('transactions.listedBond')}</Badge> : null}
                <span>{instrumentDisplayName(item.name ?? '', item.ticker, item.category)}</span>
                {listedBond && item.nominalValue ? <small>{t('transactions.nominal', { nominal: item.nominalValue })}</small> : null}
                {listedBond && item.maturityDate ? <small>{t('transactions.maturity', { maturity: item.maturityDate })}</small> : null}
                <small className="muted">{item.currency}</small>
              </button>
            </li>
          );
        })}
      </ul>
    </Modal>
  );
}
