// The command palette: pages and actions from the sidebar, the privacy
// action, and the workspace's accounts and held instruments, filtered by an
// accent-folding query, shown by the help search dialog above its help
// centre results.

import { useEffect, useMemo, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { apiCached } from '../../api/readCache';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { dispatchAmountPrivacy } from '../../money/amountPrivacy';
import { isDesktopApp } from '../../desktop/native';
import { HelpSearchDialog, type CommandsProvider } from '../../pages/help/HelpSearchDialog';
import { currentTheme, helpOrigin, openHelpResult, placeHelpUrl } from '../../pages/help/HelpLink';
import { contextArticles, helpContextOf, helpUrl } from '../../pages/help/helpUrl';
import { accountCommands, commandMatches, instrumentCommands, pageCommands, type Command, type CommandGroup, type SidebarLink } from './commands';

const GROUP_LABELS: Record<CommandGroup, TranslationKey> = {
  actions: 'commands.groupAction',
  pages: 'commands.groupPage',
  accounts: 'commands.groupAccount',
  instruments: 'commands.groupInstrument',
};
const GROUP_ORDER: CommandGroup[] = ['actions', 'pages', 'accounts', 'instruments'];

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
  const { t, language } = useI18n();
  const navigate = useNavigate();
  const location = useLocation();
  const [dataCommands, setDataCommands] = useState<Command[]>([]);
  const [loadingData, setLoadingData] = useState(false);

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

  const allCommands = useMemo(() => [...pages, ...dataCommands], [pages, dataCommands]);
  const byId = useMemo(() => new Map(allCommands.map((command) => [command.id, command])), [allCommands]);

  const run = (command: Command) => {
    onClose();
    if (command.action === 'privacy') dispatchAmountPrivacy({ type: 'toggle' });
    else if (command.href) navigate(command.href);
  };

  const provider = useMemo<CommandsProvider>(
    () => ({
      items: (query: string) => {
        const matching = allCommands.filter((command) => commandMatches(command, query));
        return GROUP_ORDER.flatMap((group) =>
          matching.filter((command) => command.group === group).map((command) => ({ ...command, groupLabel: t(GROUP_LABELS[group]) })),
        );
      },
      loading: loadingData,
      loadingLabel: t('commands.loadingData'),
      placeholder: t('commands.searchPlaceholder'),
      run: (command) => {
        const found = byId.get(command.id);
        if (found) run(found);
      },
    }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [allCommands, byId, loadingData, t],
  );

  const desktop = isDesktopApp();
  const help = (article?: string) => placeHelpUrl(helpUrl({ language, article, theme: desktop ? currentTheme() : undefined }));
  const openHelp = (url: string, newTab: boolean) => openHelpResult(url, newTab, t('help.openFailed'), onClose);

  return (
    <HelpSearchDialog
      commands={provider}
      language={language}
      t={t}
      helpOrigin={helpOrigin()}
      contextArticles={contextArticles(helpContextOf(location.pathname))}
      onClose={onClose}
      onOpenResult={openHelp}
      helpCenterUrl={help()}
      onOpenHelpCenter={(event) => {
        if (!desktop) return;
        event.preventDefault();
        openHelp(help(), false);
      }}
      onAskSupport={(subject) => {
        onClose();
        navigate('/support', { state: { from: `${location.pathname}${location.search}`, subject } });
      }}
    />
  );
}
