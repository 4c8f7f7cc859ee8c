// The command palette: pages and actions from the sidebar, the privacy
// action, and the workspace's accounts and held instruments, filtered by an
// accent-folding query.

import { useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { apiCached } from '../../api/readCache';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { dispatchAmountPrivacy } from '../../money/amountPrivacy';
import { CloseButton } from '../../ui/basics';
import { Modal } from '../../ui/Modal';
import { accountCommands, commandMatches, instrumentCommands, pageCommands, type Command, type CommandGroup, type SidebarLink } from './commands';

const GROUP_LABELS: Record<CommandGroup, TranslationKey> = {
  actions: 'commands.groupAction',
  pages: 'commands.groupPage',
  accounts: 'commands.groupAccount',
  instruments: 'commands.groupInstrument',
};
const GROUP_ORDER: CommandGroup[] = ['actions', 'pages', 'accounts', 'instruments'];
const GROUP_LIMIT = 8;

export interface CommandPaletteProps {
  onClose: () => void;
  workspaceId: string | null;
  token: string | null;
  basePath: string;
  publicView?: boolean;
  /** The navigation's links at opening (labels already translated). */
  links: readonly SidebarLink[];
  /** Whether an address (without the base path) leads to a registered page. */
  isRegistered: (href: string) => boolean;
}

export function CommandPalette({ onClose, workspaceId, token, basePath, publicView = false, links, isRegistered }: CommandPaletteProps) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const location = useLocation();
  const [query, setQuery] = useState('');
  const [expanded, setExpanded] = useState<Set<CommandGroup>>(new Set());
  const [active, setActive] = useState(0);
  const [dataCommands, setDataCommands] = useState<Command[]>([]);
  const [loadingData, setLoadingData] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);

  const pages = useMemo(
    () =>
      pageCommands(
        links,
        { privacy: t('commands.privacy'), accountLimits: t('nav.accountLimits') },
        publicView || !isRegistered('/accounts/limits'),
      ),
    [links, t, publicView, isRegistered],
  );
  const offersPapers = links.some((link) => link.href === `${basePath}/papers`);
  const accountPages = isRegistered('/papers/by-account');
  const instrumentPages = isRegistered('/papers/instrument/id');

  useEffect(() => {
    if (!workspaceId || !token || !offersPapers || (!accountPages && !instrumentPages)) return;
    let cancelled = false;
    const options = { headers: { 'X-Workspace-Id': workspaceId } };
    const returnTo = `${location.pathname}${location.search}`;
    setLoadingData(true);
    Promise.allSettled([
      accountPages ? apiCached('/accounts', options, token) : Promise.reject(new Error('no account page')),
      instrumentPages ? apiCached('/papers', options, token) : Promise.reject(new Error('no instrument page')),
    ]).then(([accounts, papers]) => {
      if (cancelled) return;
      setDataCommands([
        ...(accounts.status === 'fulfilled' ? accountCommands(accounts.value, basePath) : []),
        ...(papers.status === 'fulfilled' ? instrumentCommands(papers.value, basePath, returnTo) : []),
      ]);
      setLoadingData(false);
    });
    return () => {
      cancelled = true;
    };
    // The palette is rebuilt each time it opens; the location at opening is the return target.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [workspaceId, token, basePath, offersPapers, accountPages, instrumentPages]);

  const grouped = useMemo(() => {
    const matching = [...pages, ...dataCommands].filter((command) => commandMatches(command, query));
    return GROUP_ORDER.map((group) => {
      const all = matching.filter((command) => command.group === group);
      const shown = expanded.has(group) ? all : all.slice(0, GROUP_LIMIT);
      return { group, shown, hidden: all.length - shown.length };
    }).filter((entry) => entry.shown.length > 0);
  }, [pages, dataCommands, query, expanded]);
  const flat = grouped.flatMap((entry) => entry.shown);

  useEffect(() => setActive(0), [query]);

  const run = (command: Command) => {
    onClose();
    if (command.action === 'privacy') dispatchAmountPrivacy({ type: 'toggle' });
    else if (command.href) navigate(command.href);
  };

  const onKeyDown = (event: ReactKeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      setActive((index) => Math.min(flat.length - 1, index + 1));
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      setActive((index) => Math.max(0, index - 1));
    } else if (event.key === 'Enter' && flat[active]) {
      event.preventDefault();
      run(flat[active]);
    }
  };

  return (
    <Modal onClose={onClose} className="command-palette" ariaLabel={t('commands.title')}>
      <div className="command-palette-head">
        <input
          ref={inputRef}
          data-autofocus
          className="command-palette-search"
          type="search"
          aria-label={t('commands.searchLabel')}
          placeholder={t('commands.searchPlaceholder')}
          value={query}
          onChange={(event) => setQuery(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <CloseButton onClick={onClose} />
      </div>
      {loadingData ? <p className="command-palette-loading">{t('commands.loadingData')}</p> : null}
      <div className="command-palette-results" role="listbox" aria-label={t('commands.title')}>
        {grouped.map(({ group, shown, hidden }) => (
          <section key={group} className="command-palette-group" aria-label={t(GROUP_LABELS[group])}>
            <h3>{t(GROUP_LABELS[group])}</h3>
            {shown.map((command) => {
              const index = flat.indexOf(command);
              return (
                <button
                  key={command.id}
                  type="button"
                  role="option"
                  aria-selected={index === active}
                  className={index === active ? 'command-palette-item is-active' : 'command-palette-item'}
                  data-command-id={command.id}
                  onMouseEnter={() => setActive(index)}
                  onClick={() => run(command)}
                >
                  <span className="command-palette-label">{command.label}</span>
                  {command.detail ? <span className="command-palette-detail">{command.detail}</span> : null}
                  {command.shortcut ? <kbd>{command.shortcut}</kbd> : null}
                </button>
              );
            })}
            {hidden > 0 ? (
              <button type="button" className="command-palette-more" onClick={() => setExpanded((set) => new Set(set).add(group))}>
                {t('commands.showMore', { count: hidden })}
              </button>
            ) : null}
          </section>
        ))}
        {flat.length === 0 && !loadingData ? <p className="command-palette-empty">{t('commands.noResults')}</p> : null}
      </div>
    </Modal>
  );
}
