import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { detectLanguage } from './i18n/languages';
import { loadLanguage } from './i18n/texts';
import { LocalMcpBridgeStart } from './mcp/start';
import './vault/pageStart';
import './desktop/pageStart';
import './styles/index.css';

const container = document.getElementById('root');
if (!container) throw new Error('Application root is missing.');
const root = createRoot(container);
// The texts of the language the page starts in come first (the download of the first script starts them at once),
// so no text is ever shown as its key.
await loadLanguage(detectLanguage()).catch(() => undefined);
// The first render happens while the document is still loading, so the markup of a prerendered public page is
// replaced before anyone can type into it (a value typed into that markup would be lost).
flushSync(() =>
  root.render(
    <StrictMode>
      <App />
      <LocalMcpBridgeStart />
    </StrictMode>,
  ),
);
