// Imported once by the page's entry: wires the desktop services in the
// desktop program (nothing happens in a browser).
import { startDesktopServices } from './start';

startDesktopServices();
