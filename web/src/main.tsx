import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { LocalMcpBridgeStart } from './mcp/start';
import './vault/pageStart';
import './desktop/pageStart';
import './styles/index.css';

const container = document.getElementById('root');
if (!container) throw new Error('Application root is missing.');
createRoot(container).render(
  <StrictMode>
    <App />
    <LocalMcpBridgeStart />
  </StrictMode>,
);
