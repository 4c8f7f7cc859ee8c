import { isDesktopApp } from '../desktop/native';

// The application root. Start-up, routes and the shell mount here.
export function App() {
  return (
    <main data-testid="app-root" data-desktop={isDesktopApp() ? 'true' : 'false'}>
      <h1>Brannoway</h1>
    </main>
  );
}
