import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { carryTypedFields, typedFields } from './app/carryTypedFields';
import { detectLanguage } from './platform/languages';
import { loadLanguage } from './i18n/texts';
import { LocalMcpBridgeStart } from './mcp/start';
import './vault/pageStart';
import './desktop/pageStart';
import './styles/index.css';

const container = document.getElementById('root');
if (!container) throw new Error('Application root is missing.');
const root = createRoot(container);
// The texts of the language the page starts in come first, so no text is ever shown as its key. The first render
// follows as soon as they are there; what a visitor typed meanwhile into the markup of a prerendered public page
// goes into the application's own form.
function renderApp(): void {
  const typed = typedFields(container!);
  flushSync(() =>
    root.render(
      <StrictMode>
        <App />
        <LocalMcpBridgeStart />
      </StrictMode>,
    ),
  );
  carryTypedFields(container!, typed);
}
const language = detectLanguage();
loadLanguage(language).then(() => {
  // Texts looked up outside React follow the document's language: from the start it names one whose texts are here.
  document.documentElement.setAttribute('lang', language);
  renderApp();
}, renderApp);
