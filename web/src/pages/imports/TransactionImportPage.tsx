// "/transactions/import": choose the service that exported a statement, the destination
// account, read the file on the device, review and correct the preview, and accept the import.

import { useCallback, useEffect, useMemo, useRef, useState, type ChangeEvent, type DragEvent } from 'react';
import { Link, useNavigate } from 'react-router';
import { api } from '../../api';
import { useEnvironmentFeatures } from '../../app/EnvironmentFeaturesProvider';
import { useI18n } from '../../i18n/I18nProvider';
import { IdentityChecker } from '../../imports/identityPass';
import { editPreviewRow, renameInRows, type MissingAccount } from '../../imports/loaders';
import {
  approveImportRow,
  canCommit,
  commitImport,
  evaluateImportRow,
  fetchRowFxRate,
  markDuplicates,
  removeImportRow,
  resolveDuplicate,
  setMetadataColumn,
  type EditableField,
  type EvaluationContext,
  type MetadataColumns,
} from '../../imports/pipeline';
import { mapTemplateRows, TEMPLATE_COLUMNS, TEMPLATE_XLSX_PATH } from '../../imports/template';
import type { ImportAccount, ImportPreviewRow } from '../../imports/types';
import type { IdentityVerdict } from '../../market/identity';
import type { SavedLanding } from '../../transactions/activity';
import { Button, Callout, PageHeading, SwitchRow } from '../../ui';
import { showToast } from '../../ui/toast';
import { normalizeWorkspaceList } from '../../workspaces/types';
import { useWorkspaceAccounts, useWorkspaceAssetClasses, useWorkspacePeople, useWorkspacePortfolios } from '../../workspaces/hooks';
import type { Account, Person, Portfolio } from '../accounts/model';
import { apiMessage, useWorkspaceRecord, workspaceCall } from '../accounts/shared';
import { HelpLink } from '../help/HelpLink';
import { loadImportFile, LoadFailure } from './loadFile';
import { AccountStepDialog, AssetClassStepDialog, MissingListDialog, type NewAccountBody } from './MissingDialogs';
import { PreviewTable, type PreviewTableHandle } from './PreviewTable';
import { acceptOf, IMPORT_SOURCES, SOURCE_GROUPS, sourceById, type ImportSource } from './sources';
import './importPage.css';

const SUCCESS_PATH = '/transactions/transactions';

type Dialog =
  | { kind: 'accounts-intro' }
  | { kind: 'accounts-step'; index: number; created: string | null }
  | { kind: 'classes-intro' }
  | { kind: 'classes-step'; index: number }
  | null;

interface NamedClass {
  id: string;
  name: string;
}

function SourceLogo({ source }: { source: ImportSource }) {
  return (
    <span className={`import-logo import-logo-${source.group}`} aria-hidden="true" data-source={source.id}>
      {source.mark}
    </span>
  );
}

export function TransactionImportPage() {
  const { t, language } = useI18n();
  const navigate = useNavigate();
  const features = useEnvironmentFeatures();
  const accountsResource = useWorkspaceAccounts<Account>();
  const classesResource = useWorkspaceAssetClasses<NamedClass>();
  const portfoliosResource = useWorkspacePortfolios<Portfolio>();
  const peopleResource = useWorkspacePeople<Person>();
  const workspace = useWorkspaceRecord();
  const workspaceId = accountsResource.workspaceId;

  const [sourceId, setSourceId] = useState<string | null>(null);
  const [accountId, setAccountId] = useState('');
  const [currency, setCurrency] = useState('');
  const [pkoDeposits, setPkoDeposits] = useState(true);
  const [fileName, setFileName] = useState<string | null>(null);
  const [rows, setRows] = useState<ImportPreviewRow[]>([]);
  const [status, setStatus] = useState<{ text: string; tone: 'info' | 'danger' } | null>(null);
  // After a load the status line follows the preview (edits, approvals, identity answers) until another message replaces it.
  const [describe, setDescribe] = useState<((rows: readonly ImportPreviewRow[]) => string) | null>(null);
  const say = (next: { text: string; tone: 'info' | 'danger' }) => {
    setDescribe(null);
    setStatus(next);
  };
  const [columns, setColumns] = useState<MetadataColumns>({ instrumentName: false, assetClass: false });
  const [importing, setImporting] = useState(false);
  const [fxLine, setFxLine] = useState<number | null>(null);
  const [created, setCreated] = useState<Account[]>([]);
  const [createdClasses, setCreatedClasses] = useState<string[]>([]);
  const [missingAccounts, setMissingAccounts] = useState<MissingAccount[]>([]);
  const [missingClasses, setMissingClasses] = useState<string[]>([]);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [lastPortfolioId, setLastPortfolioId] = useState<string | null>(null);
  const [answers, setAnswers] = useState<ReadonlyMap<string, IdentityVerdict>>(new Map());
  const pkoFile = useRef<File | null>(null);
  const previewTable = useRef<PreviewTableHandle | null>(null);
  const templateRows = useRef<string[][] | null>(null);
  const loadGeneration = useRef(0);
  const readControl = useRef<AbortController | null>(null);
  const [reading, setReading] = useState(false);
  // A read still running when the page goes away ends with it.
  useEffect(() => () => readControl.current?.abort(), []);

  const source = sourceById(sourceId);
  const enabled = useCallback((item: ImportSource) => !item.feature || (features.ready && features.isEnabled(item.feature)), [features]);
  // A source whose switch turns off is dropped.
  useEffect(() => {
    if (source && features.ready && !enabled(source)) setSourceId(null);
  }, [source, features.ready, enabled]);

  const allAccounts = useMemo(() => {
    const list = [...accountsResource.list];
    for (const account of created) if (!list.some((item) => item.id === account.id)) list.push(account);
    return list.filter((account) => account.kind === 'INVESTMENT');
  }, [accountsResource.list, created]);
  const importAccounts = useMemo<ImportAccount[]>(
    () => allAccounts.map((account) => ({ id: account.id, name: account.name, currencies: account.supportedCurrencies ?? [] })),
    [allAccounts],
  );
  const assetClassNames = useMemo(() => [...classesResource.list.map((item) => item.name), ...createdClasses], [classesResource.list, createdClasses]);

  const context = useMemo<EvaluationContext>(() => ({ accounts: importAccounts, columns, identityAnswers: answers, language }), [importAccounts, columns, answers, language]);
  const contextRef = useRef(context);
  contextRef.current = context;

  // The online identity pass: answers evaluate every row again.
  const checker = useMemo(() => new IdentityChecker({ onAnswer: (next) => setAnswers(new Map(next)) }), []);
  useEffect(() => () => checker.dispose(), [checker]);
  useEffect(() => {
    checker.update(rows);
  }, [rows, checker]);
  useEffect(() => {
    if (answers.size === 0) return;
    setRows((current) => current.map((row) => evaluateImportRow(row, contextRef.current)));
  }, [answers]);

  const offered = useMemo(() => {
    if (!source) return [];
    if (source.destination === 'pln') return allAccounts.filter((account) => account.supportedCurrencies.some((code) => code.toUpperCase() === 'PLN'));
    if (source.destination === 'crypto') return allAccounts.filter((account) => account.investmentAccountType === 'CRYPTO');
    return allAccounts;
  }, [source, allAccounts]);
  const account = offered.find((item) => item.id === accountId) ?? null;
  const importAccount = account ? (importAccounts.find((item) => item.id === account.id) ?? null) : null;

  const clearPreview = () => {
    loadGeneration.current += 1;
    readControl.current?.abort();
    readControl.current = null;
    setReading(false);
    setDescribe(null);
    setRows([]);
    setStatus(null);
    setDialog(null);
    setMissingAccounts([]);
    setMissingClasses([]);
  };

  const chooseSource = (id: string | null) => {
    clearPreview();
    setSourceId(id);
    setAccountId('');
    setCurrency('');
    setFileName(null);
    pkoFile.current = null;
    templateRows.current = null;
  };

  const chooseAccount = (id: string) => {
    clearPreview();
    setAccountId(id);
    setFileName(null);
    pkoFile.current = null;
    templateRows.current = null;
    const next = offered.find((item) => item.id === id);
    setCurrency(next && next.supportedCurrencies.length === 1 ? next.supportedCurrencies[0].toUpperCase() : '');
  };

  const destinationComplete = Boolean(
    source && (source.destination === 'named' || (account && ((source.destination !== 'xtb' && source.destination !== 'universal') || currency !== ''))),
  );

  const markAgain = useCallback(
    async (next: ImportPreviewRow[], generation: number) => {
      if (!workspaceId) return next;
      const marked = await markDuplicates(next, { workspaceId }, language);
      if (generation !== loadGeneration.current) return null;
      if (marked.error) say({ text: marked.error, tone: 'danger' });
      // Identity answers may have arrived while the saved transactions were read.
      return marked.rows.map((row) => evaluateImportRow(row, contextRef.current));
    },
    [workspaceId, language],
  );

  /** The base currency of the workspace, from the workspace list (read again when not at hand). */
  const currentBaseCurrency = async (): Promise<string> => {
    if (workspace.record) return workspace.baseCurrency;
    const list = normalizeWorkspaceList(await api<unknown>('/workspaces', {}, accountsResource.token));
    const found = list.find((item) => item.id === workspaceId);
    if (!found) throw new LoadFailure(t('imports.workspacesFailed'));
    return found.baseCurrency || 'PLN';
  };

  const readFile = async (file: File, options: { deposits?: boolean } = {}) => {
    if (!source || !workspaceId) return;
    clearPreview();
    const generation = loadGeneration.current;
    const control = new AbortController();
    readControl.current = control;
    setReading(true);
    setFileName(file.name);
    if (source.loader === 'pko') pkoFile.current = file;
    templateRows.current = null;
    try {
      const baseCurrency = await currentBaseCurrency();
      const bytes = new Uint8Array(await file.arrayBuffer());
      const result = await loadImportFile({
        source,
        file,
        bytes,
        account: importAccount,
        currency,
        pkoDeposits: options.deposits ?? pkoDeposits,
        accounts: importAccounts,
        assetClasses: assetClassNames,
        baseCurrency,
        workspaceId,
        language,
        onStatus: (text) => generation === loadGeneration.current && say({ text, tone: 'info' }),
        signal: control.signal,
      });
      if (generation !== loadGeneration.current) return;
      setReading(false);
      if (result.templateRows) templateRows.current = result.templateRows;
      const evaluated = result.rows.map((row) => evaluateImportRow(row, contextRef.current));
      setRows(evaluated);
      setStatus({ text: result.status, tone: 'info' });
      setDescribe(() => result.describe);
      const marked = await markAgain(evaluated, generation);
      if (marked) setRows(marked);
      const accountsMissing = result.missingAccounts ?? [];
      const classesMissing = result.missingAssetClasses ?? [];
      setMissingAccounts(accountsMissing);
      setMissingClasses(classesMissing);
      if (accountsMissing.length > 0) setDialog({ kind: 'accounts-intro' });
      else if (classesMissing.length > 0) setDialog({ kind: 'classes-intro' });
    } catch (error) {
      if (generation !== loadGeneration.current || control.signal.aborted) return;
      setReading(false);
      setRows([]);
      say({ text: error instanceof LoadFailure ? error.message : apiMessage(error, t('imports.universalFailed')), tone: 'danger' });
    }
  };

  /** Ends the read of the chosen file; the page keeps its choices and nothing is read. */
  const stopReading = () => {
    clearPreview();
    setFileName(null);
    say({ text: t('imports.readCancelled'), tone: 'info' });
  };

  const onFileChosen = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (file && destinationComplete) void readFile(file);
  };

  const onDrop = (event: DragEvent<HTMLLabelElement>) => {
    event.preventDefault();
    if (!destinationComplete) return;
    const file = event.dataTransfer.files?.[0];
    if (file) void readFile(file);
  };

  const togglePkoDeposits = (on: boolean) => {
    setPkoDeposits(on);
    if (pkoFile.current) void readFile(pkoFile.current, { deposits: on });
  };

  const chooseTemplateCurrency = async (code: string) => {
    setCurrency(code);
    loadGeneration.current += 1;
    setRows([]);
    if (!templateRows.current || !importAccount || code === '') return;
    const mapped = mapTemplateRows(templateRows.current, importAccount, code).map((row) => evaluateImportRow(row, contextRef.current));
    setRows(mapped);
    say({ text: t('imports.universalReady', { value1: mapped.length }), tone: 'info' });
    const marked = await markAgain(mapped, loadGeneration.current);
    if (marked) setRows(marked);
  };

  // ---------------------------------------------------------------- preview edits

  const edit = (line: number, field: EditableField, value: string) => setRows((current) => editPreviewRow(current, line, field, value, contextRef.current));
  const remove = (line: number) => setRows((current) => removeImportRow(current, line));
  const approve = (line: number) => setRows((current) => approveImportRow(current, line));
  const resolve = (line: number, resolution: 'SKIP' | 'KEEP' | null) => setRows((current) => resolveDuplicate(current, line, resolution));
  const switchColumn = (column: keyof MetadataColumns, on: boolean) => {
    const next = setMetadataColumn(rows, column, on, contextRef.current);
    setColumns(next.columns);
    setRows(next.rows);
  };
  const fetchFx = async (line: number) => {
    if (!workspaceId) return;
    setFxLine(line);
    const result = await fetchRowFxRate(rows, line, { ...contextRef.current, workspaceId });
    setFxLine(null);
    setRows(result.rows);
    if (result.error) say({ text: result.error, tone: 'danger' });
  };

  const accept = async () => {
    if (!workspaceId || importing || !canCommit(rows)) return;
    setImporting(true);
    const outcome = await commitImport(rows, { workspaceId, language, onStatus: (text) => say({ text, tone: 'info' }) });
    setImporting(false);
    setRows(outcome.rows);
    if (outcome.status === 'imported') {
      say({ text: outcome.message, tone: 'info' });
      accountsResource.reload(true);
      // The status line stays behind on this page: the list says it, and opens its range to the imported dates.
      showToast(outcome.message);
      navigate(SUCCESS_PATH, { state: outcome.earliestDate ? { earliestSaved: outcome.earliestDate } satisfies SavedLanding : undefined });
    } else if (outcome.status === 'failed' || outcome.status === 'nothingToImport') {
      say({ text: outcome.message, tone: outcome.status === 'failed' ? 'danger' : 'info' });
    }
  };

  // ---------------------------------------------------------------- missing accounts and asset classes

  const finishAccounts = async (current: ImportPreviewRow[]) => {
    const generation = loadGeneration.current;
    const marked = await markAgain(current, generation);
    if (marked) setRows(marked);
    if (missingClasses.length > 0) {
      say({ text: t('imports.accountsCreatedClasses'), tone: 'info' });
      setDialog({ kind: 'classes-intro' });
    } else {
      say({ text: t('imports.accountsCreated'), tone: 'info' });
      setDialog(null);
    }
  };

  const createAccount = async (index: number, body: NewAccountBody): Promise<string | null> => {
    if (!workspaceId) return t('accounts.createFailed');
    try {
      const account = await workspaceCall<Account>(workspaceId, 'POST', '/accounts', body, accountsResource.token);
      const added: Account = { ...account, kind: 'INVESTMENT', supportedCurrencies: account.supportedCurrencies ?? body.supportedCurrencies };
      setCreated((list) => [...list, added]);
      setLastPortfolioId(body.portfolioId);
      const nextAccounts = [...importAccounts, { id: added.id, name: added.name, currencies: added.supportedCurrencies }];
      const nextContext = { ...contextRef.current, accounts: nextAccounts };
      contextRef.current = nextContext;
      const renamed = renameInRows(rows, 'account', missingAccounts[index].name, added.name, nextContext);
      setRows(renamed);
      accountsResource.reload(true);
      if (index + 1 < missingAccounts.length) setDialog({ kind: 'accounts-step', index: index + 1, created: added.name });
      else await finishAccounts(renamed);
      return null;
    } catch (error) {
      return apiMessage(error, t('accounts.createFailed'));
    }
  };

  const startClasses = () => {
    const next = setMetadataColumn(rows, 'assetClass', true, contextRef.current);
    setColumns(next.columns);
    contextRef.current = { ...contextRef.current, columns: next.columns };
    setRows(next.rows);
    setDialog({ kind: 'classes-step', index: 0 });
  };

  const createClass = async (index: number, name: string): Promise<string | null> => {
    if (!workspaceId) return t('imports.assetClassFailed');
    try {
      const added = await workspaceCall<NamedClass>(workspaceId, 'POST', '/asset-classes', { name }, accountsResource.token);
      setCreatedClasses((list) => [...list, added?.name ?? name]);
      const renamed = renameInRows(rows, 'assetClass', missingClasses[index], added?.name ?? name, contextRef.current);
      setRows(renamed);
      classesResource.reload(true);
      if (index + 1 < missingClasses.length) setDialog({ kind: 'classes-step', index: index + 1 });
      else {
        const marked = await markAgain(renamed, loadGeneration.current);
        if (marked) setRows(marked);
        say({ text: t('imports.classesCreated'), tone: 'info' });
        setDialog(null);
      }
      return null;
    } catch (error) {
      return apiMessage(error, t('imports.assetClassFailed'));
    }
  };

  // ---------------------------------------------------------------- rendering

  const loading = accountsResource.loading || classesResource.loading;
  const sourceName = (item: ImportSource) => (item.nameKey ? t(item.nameKey) : item.name);
  const unresolved = rows.filter((row) => row.duplicate && !row.duplicateResolution);
  const mismatched = rows.filter((row) => row.instrumentValidation?.status === 'MISMATCH').length;
  const unconfirmed = rows.filter((row) => row.instrumentValidation?.status === 'UNCONFIRMED').length;
  const acceptDisabled = importing || !canCommit(rows);
  const shownStatus = status && describe && rows.length > 0 ? { text: describe(rows), tone: status.tone } : status;

  // The row may lie outside the preview's window: the table brings it in first.
  const goToFirstDuplicate = () => {
    const first = unresolved[0];
    if (first) previewTable.current?.revealDecision(first.line);
  };

  return (
    <div className="import-page">
      <PageHeading
        title={t('imports.title')}
        subtitle={t('imports.chooseSource')}
        actions={<HelpLink article="imports" anchor="instrument-validation" />}
      />
      {loading ? <p className="muted">{t('common.loading')}</p> : null}
      {!source ? (
        <section className="import-chooser" aria-labelledby="import-source-title">
          <h2 id="import-source-title">{t('imports.sourceTitle')}</h2>
          <p className="muted">{t('imports.sourceHelp')}</p>
          <Callout tone="info" title={t('dashboard.canTFindYourBrokerage')}>
            {t('imports.cantFindBrokerageText')} <Link to="/support">{t('imports.sendSample')}</Link>
          </Callout>
          {SOURCE_GROUPS.map((group) => {
            const items = IMPORT_SOURCES.filter((item) => item.group === group.id && enabled(item));
            if (items.length === 0) return null;
            return (
              <div key={group.id} className="import-group" data-group={group.id}>
                <h3>{t(group.title)}</h3>
                <p className="muted">{t(group.text)}</p>
                <div className="import-cards">
                  {items.map((item) => (
                    <button key={item.id} type="button" className="import-card" data-source={item.id} onClick={() => chooseSource(item.id)}>
                      <SourceLogo source={item} />
                      <span className="import-card-text">
                        <strong>{sourceName(item)}</strong>
                        <span className="muted">{t(item.description)}</span>
                      </span>
                      <span className="import-card-format">{item.format}</span>
                      <span aria-hidden="true">→</span>
                    </button>
                  ))}
                </div>
              </div>
            );
          })}
        </section>
      ) : (
        <>
          <section className="import-selected" data-source={source.id}>
            <p className="import-eyebrow">{t('imports.selectedSource')}</p>
            <div className="import-selected-head">
              <SourceLogo source={source} />
              <h2>{sourceName(source)}</h2>
              <span className="import-card-format">{source.format}</span>
            </div>
            <p>{t(source.helpText)}</p>
            <div className="import-selected-links">
              <HelpLink article={source.help}>{t('imports.howToExport')}</HelpLink>
              <Button variant="secondary" onClick={() => chooseSource(null)}>
                {t('imports.changeType')}
              </Button>
            </div>
          </section>

          {source.destination !== 'named' ? (
            <section className="import-destination">
              <label className="ui-field">
                <span className="ui-field-label">{t(source.destination === 'crypto' ? 'imports.importIntoCrypto' : 'imports.importIntoAccount')}</span>
                <select name="importAccount" value={account?.id ?? ''} onChange={(event) => chooseAccount(event.target.value)}>
                  <option value="">{t(source.destination === 'crypto' ? 'imports.selectCryptoAccount' : 'imports.selectAccount')}</option>
                  {offered.map((item) => (
                    <option key={item.id} value={item.id}>
                      {item.name}
                      {item.portfolio ? ` — ${item.portfolio}` : ''}
                    </option>
                  ))}
                </select>
              </label>
              {(source.destination === 'xtb' || source.destination === 'universal') && account ? (
                <label className="ui-field">
                  <span className="ui-field-label">{t(source.destination === 'xtb' ? 'imports.xtbAccountCurrency' : 'imports.accountMoney')}</span>
                  <select
                    name="accountCurrency"
                    value={currency}
                    onChange={(event) => {
                      if (source.destination === 'universal') void chooseTemplateCurrency(event.target.value);
                      else {
                        clearPreview();
                        setFileName(null);
                        setCurrency(event.target.value);
                      }
                    }}
                  >
                    <option value="">{t('imports.selectAccountCurrency')}</option>
                    {account.supportedCurrencies.map((code) => (
                      <option key={code} value={code.toUpperCase()}>
                        {code.toUpperCase()}
                      </option>
                    ))}
                  </select>
                </label>
              ) : null}
              {source.loader === 'pko' ? (
                <SwitchRow
                  title={t('imports.pkoDeposits')}
                  description={t('imports.pkoDepositsHelp')}
                  checked={pkoDeposits}
                  onChange={togglePkoDeposits}
                  stateLabels={{ on: t('accounts.on'), off: t('accounts.off') }}
                  name="pkoDeposits"
                />
              ) : null}
            </section>
          ) : null}

          {source.loader === 'universal' ? (
            <section className="import-template">
              <p className="import-eyebrow">{t('imports.fixedLayout')}</p>
              <h3>{t('dashboard.prepareTheFileUsingTheTallowmereTemplate')}</h3>
              <p>{t('imports.templateText')}</p>
              <a className="ui-button ui-button-secondary" href={TEMPLATE_XLSX_PATH} download>
                {t('imports.downloadTemplate')}
              </a>
              <span className="ui-field-label" id="import-template-columns">
                {t('imports.templateColumns')}
              </span>
              <div className="import-chips" aria-labelledby="import-template-columns">
                {TEMPLATE_COLUMNS.map((column) => (
                  <span key={column} className="import-chip">
                    {column}
                  </span>
                ))}
              </div>
              <p className="muted">{t('imports.templateNote')}</p>
            </section>
          ) : null}

          <label
            className={`import-drop${destinationComplete ? '' : ' is-disabled'}`}
            data-testid="import-drop"
            aria-disabled={!destinationComplete}
            onDragOver={(event) => {
              if (destinationComplete) event.preventDefault();
            }}
            onDrop={onDrop}
          >
            <input type="file" name="importFile" hidden accept={acceptOf(source)} disabled={!destinationComplete} onChange={onFileChosen} />
            <span className="import-drop-arrow" aria-hidden="true">
              ↑
            </span>
            <strong>{t(source.fileTitle)}</strong>
            <span className="muted" data-testid="drop-hint">
              {destinationComplete ? t('imports.dropHint') : t(source.destination === 'xtb' ? 'imports.destinationXtbFirst' : 'imports.destinationFirst')}
            </span>
            <span className="import-drop-file">
              {destinationComplete ? (fileName ?? t('imports.chooseFile')) : t(source.destination === 'xtb' && account ? 'imports.selectAccountCurrency' : 'imports.selectAccount')}
            </span>
          </label>

          {rows.length > 0 ? (
            <section className="import-preview">
              <SwitchRowGroup columns={columns} onSwitch={switchColumn} />
              {mismatched > 0 ? (
                <Callout tone="danger">{t('instrumentValidation.blocked', { count: mismatched })}</Callout>
              ) : unconfirmed > 0 ? (
                <Callout tone="warning">{t('instrumentValidation.unconfirmed', { count: unconfirmed })}</Callout>
              ) : null}
              <PreviewTable
                ref={previewTable}
                rows={rows}
                accountNames={allAccounts.map((item) => item.name)}
                columns={columns}
                bossa={source.loader === 'bossa'}
                fxLine={fxLine}
                onEdit={edit}
                onRemove={remove}
                onApprove={approve}
                onResolve={resolve}
                onFetchFx={(line) => void fetchFx(line)}
              />
              {fxLine !== null ? (
                <div className="import-fx-overlay" role="progressbar" aria-label={t('imports.fxDownloadTitle')}>
                  <span className="import-fx-overlay-title">{t('imports.fxDownloadTitle')}</span>
                </div>
              ) : null}
            </section>
          ) : null}

          <footer className="import-footer">
            {unresolved.length > 0 ? (
              <Callout tone="warning">
                {t('imports.duplicatesPending', { value1: unresolved.length })}{' '}
                <Button variant="ghost" onClick={goToFirstDuplicate}>
                  {t('imports.goToFirst')}
                </Button>
              </Callout>
            ) : null}
            {shownStatus ? (
              <p className={`import-status import-status-${shownStatus.tone}`} role="status" data-testid="import-status">
                {shownStatus.text}
              </p>
            ) : null}
            {reading ? (
              <Button variant="secondary" className="import-stop-reading" onClick={stopReading} data-testid="import-stop-reading">
                {t('imports.stopReading')}
              </Button>
            ) : null}
            <div className="import-footer-actions">
              <Button variant="secondary" onClick={() => navigate(SUCCESS_PATH)}>
                {t('imports.cancel')}
              </Button>
              <Button onClick={() => void accept()} disabled={acceptDisabled}>
                {importing ? t('imports.importingButton') : t('imports.accept')}
              </Button>
            </div>
          </footer>
        </>
      )}

      {dialog?.kind === 'accounts-intro' ? (
        <MissingListDialog
          kind="accounts"
          items={missingAccounts.map((item) => ({ name: item.name, detail: item.currencies.join(', ') }))}
          noPortfolio={portfoliosResource.list.length === 0}
          onCancel={() => setDialog(null)}
          onCreate={() => setDialog({ kind: 'accounts-step', index: 0, created: null })}
        />
      ) : null}
      {dialog?.kind === 'accounts-step' ? (
        <AccountStepDialog
          key={dialog.index}
          missing={missingAccounts}
          index={dialog.index}
          created={dialog.created}
          portfolios={portfoliosResource.list}
          people={peopleResource.list}
          lastPortfolioId={lastPortfolioId}
          onCancel={() => setDialog(null)}
          onSubmit={(body) => createAccount(dialog.index, body)}
        />
      ) : null}
      {dialog?.kind === 'classes-intro' ? (
        <MissingListDialog kind="classes" items={missingClasses.map((name) => ({ name }))} onCancel={() => setDialog(null)} onCreate={startClasses} />
      ) : null}
      {dialog?.kind === 'classes-step' ? (
        <AssetClassStepDialog key={dialog.index} missing={missingClasses} index={dialog.index} onCancel={() => setDialog(null)} onSubmit={(name) => createClass(dialog.index, name)} />
      ) : null}
    </div>
  );
}

function SwitchRowGroup({ columns, onSwitch }: { columns: MetadataColumns; onSwitch: (column: keyof MetadataColumns, on: boolean) => void }) {
  const { t } = useI18n();
  return (
    <div className="import-metadata">
      <h3>{t('imports.metadataTitle')}</h3>
      <p className="muted">{t('imports.metadataHelp')}</p>
      <SwitchRow title={t('imports.colName')} checked={columns.instrumentName} onChange={(on) => onSwitch('instrumentName', on)} name="instrumentNameColumn" />
      <SwitchRow title={t('imports.colAssetClass')} checked={columns.assetClass} onChange={(on) => onSwitch('assetClass', on)} name="assetClassColumn" />
    </div>
  );
}

export default TransactionImportPage;
