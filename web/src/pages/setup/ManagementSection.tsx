// "Portfolios & accounts": the workspace's counts and one card per portfolio
// with its balance and investment accounts; the account and portfolio dialogs.

import { useState } from 'react';
import { Link } from 'react-router';
import { useI18n } from '../../i18n/I18nProvider';
import { LOCALE_TAGS } from '../../platform/languages';
import { pluralKey } from '../../i18n/plural';
import { useAmountsHidden } from '../../money/amountPrivacy';
import { formatNumber, HIDDEN_AMOUNT } from '../../money/formatters';
import { Badge, Button, SectionHeader } from '../../ui/basics';
import { useWorkspaceAccounts, useWorkspaceAssetClasses, useWorkspacePeople, useWorkspacePortfolios } from '../../workspaces/hooks';
import { AccountDialog, investmentTypeLabel } from '../accounts/AccountDialog';
import { accountOwnerName, type Account, type Person, type Portfolio } from '../accounts/model';
import { PortfolioDialog } from '../accounts/PortfolioDialog';
import { initialOf, useWorkspaceRecord } from '../accounts/shared';

type DialogState =
  | { kind: 'account'; account: Account | null; portfolioId: string | null }
  | { kind: 'portfolio'; portfolio: Portfolio | null }
  | null;

export function ManagementSection() {
  const { t, language } = useI18n();
  const accounts = useWorkspaceAccounts<Account>({ refreshOnVaultWrite: true });
  const portfolios = useWorkspacePortfolios<Portfolio>();
  const people = useWorkspacePeople<Person>();
  const classes = useWorkspaceAssetClasses<{ id: string }>();
  const { baseCurrency } = useWorkspaceRecord();
  const [dialog, setDialog] = useState<DialogState>(null);
  const hidden = useAmountsHidden();
  const locale = LOCALE_TAGS[language];
  const workspaceId = accounts.workspaceId;

  const reload = () => {
    accounts.reload(true);
    portfolios.reload(true);
  };
  const loading = (accounts.loading || portfolios.loading) && portfolios.list.length === 0;


  const accountRow = (account: Account) => {
    const owner = accountOwnerName(account, people.list);
    const balance = account.kind === 'BALANCE';
    const type = account.investmentAccountType;
    const positions = account.balancePositions?.length ?? 0;
    const currencies =
      balance && (account.balances?.length ?? 0) > 0
        ? account.balances!.map((b) => `${hidden ? HIDDEN_AMOUNT : formatNumber(b.amount, locale, { maximumFractionDigits: 2 })} ${b.currency}`)
        : account.supportedCurrencies;
    return (
      <li key={account.id} className="setup-account-row">
        <span className="setup-avatar" aria-hidden="true">
          {initialOf(account.name)}
        </span>
        <div className="setup-account-copy">
          <div className="setup-account-name">
            {balance ? <Link to={`/balances?accountId=${encodeURIComponent(account.id)}`}>{account.name}</Link> : <strong>{account.name}</strong>}
            {!balance && type !== 'STANDARD' ? (
              <Badge tone={!type || type === 'UNKNOWN' ? 'warning' : 'info'} className={!type || type === 'UNKNOWN' ? 'is-unknown' : undefined}>
                {investmentTypeLabel(t, type)}
              </Badge>
            ) : null}
          </div>
          <span className="muted setup-account-meta">
            {balance ? t(pluralKey('setup.positionCount', language, positions), { count: positions }) : t('setup.investmentAccount')}
            {' · '}
            {owner ? t('setup.owner', { name: owner }) : t('accounts.noOwner')}
          </span>
        </div>
        <span className="setup-account-currencies">{currencies.join(', ')}</span>
        <Button variant="ghost" onClick={() => setDialog({ kind: 'account', account, portfolioId: account.portfolioId })} aria-label={`${t('setup.edit')} ${account.name}`}>
          {t('setup.edit')}
        </Button>
      </li>
    );
  };

  return (
    <div className="setup-management">
      <section className="setup-overview" aria-label={t('setup.overview')}>
        <div className="setup-overview-item">
          <span className="muted">{t('setup.portfolios')}</span>
          <strong>{portfolios.list.length}</strong>
        </div>
        <div className="setup-overview-item">
          <span className="muted">{t('setup.accounts')}</span>
          <strong>{accounts.list.length}</strong>
        </div>
        <div className="setup-overview-item">
          <span className="muted">{t('setup.assetClasses')}</span>
          <strong>{classes.list.length}</strong>
        </div>
      </section>
      <SectionHeader
        title={t('setup.structureTitle')}
        subtitle={t('setup.structureSubtitle')}
        actions={
          <>
            <Button variant="secondary" disabled={portfolios.list.length === 0} onClick={() => setDialog({ kind: 'account', account: null, portfolioId: null })}>
              + {t('setup.addAccount')}
            </Button>
            <Button onClick={() => setDialog({ kind: 'portfolio', portfolio: null })}>+ {t('setup.addPortfolio')}</Button>
          </>
        }
      />
      {loading ? <p className="muted">{t('setup.loading')}</p> : null}
      {!loading && portfolios.list.length === 0 ? (
        <div className="setup-empty">
          <h3>{t('setup.startTitle')}</h3>
          <p className="muted">{t('setup.startCopy')}</p>
          <Button onClick={() => setDialog({ kind: 'portfolio', portfolio: null })}>{t('setup.addPortfolio')}</Button>
        </div>
      ) : null}
      <div className="setup-portfolios">
        {portfolios.list.map((portfolio, index) => {
          const own = accounts.list.filter((a) => a.portfolioId === portfolio.id);
          const balance = own.filter((a) => a.kind === 'BALANCE');
          const investment = own.filter((a) => a.kind !== 'BALANCE');
          return (
            <article key={portfolio.id} className="setup-portfolio rd-card" aria-label={portfolio.name}>
              <header className="setup-portfolio-head">
                <span className="setup-portfolio-number">{String(index + 1).padStart(2, '0')}</span>
                <div className="setup-portfolio-title">
                  <h3>{portfolio.name}</h3>
                  <span className="muted">{t(pluralKey('setup.accountCount', language, own.length), { count: own.length })}</span>
                </div>
                <Button variant="ghost" onClick={() => setDialog({ kind: 'portfolio', portfolio })} aria-label={`${t('setup.edit')} ${portfolio.name}`}>
                  {t('setup.edit')}
                </Button>
              </header>
              {own.length === 0 ? (
                <div className="setup-portfolio-empty">
                  <p className="muted">{t('setup.portfolioEmpty')}</p>
                  <Button variant="secondary" onClick={() => setDialog({ kind: 'account', account: null, portfolioId: portfolio.id })}>
                    {t('setup.addFirstAccount')}
                  </Button>
                </div>
              ) : null}
              {balance.length > 0 ? (
                <div className="setup-account-group">
                  <h4>
                    {t('setup.balanceAccounts')} <span className="muted">{balance.length}</span>
                  </h4>
                  <ul>{balance.map(accountRow)}</ul>
                </div>
              ) : null}
              {investment.length > 0 ? (
                <div className="setup-account-group">
                  <h4>
                    {t('setup.investmentAccounts')} <span className="muted">{investment.length}</span>
                  </h4>
                  <ul>{investment.map(accountRow)}</ul>
                </div>
              ) : null}
            </article>
          );
        })}
      </div>
      {dialog?.kind === 'account' && workspaceId ? (
        <AccountDialog
          account={dialog.account}
          portfolioId={dialog.portfolioId}
          portfolios={portfolios.list}
          people={people.list}
          baseCurrency={baseCurrency}
          workspaceId={workspaceId}
          token={accounts.token}
          onClose={() => setDialog(null)}
          onSaved={reload}
        />
      ) : null}
      {dialog?.kind === 'portfolio' && workspaceId ? (
        <PortfolioDialog portfolio={dialog.portfolio} workspaceId={workspaceId} token={accounts.token} onClose={() => setDialog(null)} onSaved={() => portfolios.reload(true)} />
      ) : null}
    </div>
  );
}
