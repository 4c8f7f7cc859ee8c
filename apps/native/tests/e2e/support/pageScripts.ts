// Page-side helpers for scripts that drive the program's page:
// `__fill(selector, value)` sets an input, select or text area the way typing
// or choosing does, so that the page's own handlers see the change, and
// `__press(text, within)` clicks the enabled button whose text is exactly
// `text` (inside `within`, a selector or element, when given). Each returns
// whether it found its element.
import { waitFor } from './env';
import type { Session } from './webdriver';

export const PAGE_HELPERS = `
  window.__fill = (selector, value) => {
    const field = document.querySelector(selector);
    if (!field) return false;
    const proto = field instanceof HTMLSelectElement ? HTMLSelectElement.prototype : field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(field, value);
    field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
    return true;
  };
  window.__press = (text, within = document) => {
    const root = typeof within === 'string' ? document.querySelector(within) : within;
    const button = root && [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === text && !b.disabled);
    if (!button) return false;
    button.click();
    return true;
  };`;

/** Runs the synchronous `script` (with the helpers above, and `args`) until it returns something truthy, for up to a minute; that value. */
export async function untilInPage(session: Session, what: string, script: string, ...args: unknown[]): Promise<unknown> {
  try {
    return await waitFor(what, async () => ((await session.execute<unknown>(`${PAGE_HELPERS} ${script}`, ...args)) || undefined));
  } catch (error) {
    throw new Error(`${error instanceof Error ? error.message : String(error)}; the page: ${await pageState(session)}`);
  }
}

/** Where the page stands and what it shows (the path, an open dialog, the start of its text), for a wait that ran out. */
export async function pageState(session: Session): Promise<string> {
  try {
    return await session.execute<string>(
      `const dialog = document.querySelector('[role=dialog]');
       const buttons = [...(dialog ?? document).querySelectorAll('button')].map((b) => b.textContent.trim() + (b.disabled ? ' (disabled)' : '')).slice(0, 12);
       return JSON.stringify({ path: location.pathname, dialog: dialog ? dialog.innerText.slice(0, 300) : null, buttons, text: document.body.innerText.slice(0, 600) });`,
    );
  } catch (error) {
    return `unreadable (${String(error)})`;
  }
}
