// Entry of the component gallery, served only by the development server
// (gallery.html is not an input of the production build).

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { installAllTexts } from '../../i18n/allTexts';
import '../../styles/index.css';
import { Gallery } from './Gallery';

// A development page: every language's texts are there from the start.
installAllTexts();

const container = document.getElementById('root');
if (container) {
  createRoot(container).render(
    <StrictMode>
      <Gallery />
    </StrictMode>,
  );
}
