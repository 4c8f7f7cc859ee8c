import { act, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { carryTypedFields, typedFields } from './carryTypedFields';

// The application's form: controlled fields that show up only after its page's code has arrived.
let stored: { email: string; password: string; terms: boolean } = { email: '', password: '', terms: false };
function SignInForm() {
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [terms, setTerms] = useState(false);
  stored = { email, password, terms };
  return (
    <form>
      <input type="email" name="email" value={email} onChange={(event) => setEmail(event.target.value)} />
      <input type="password" name="password" value={password} onChange={(event) => setPassword(event.target.value)} />
      <input type="checkbox" name="terms" checked={terms} onChange={(event) => setTerms(event.target.checked)} />
    </form>
  );
}
let showForm: (shown: boolean) => void = () => {};
function Shell() {
  const [shown, setShown] = useState(false);
  showForm = setShown;
  return shown ? <SignInForm /> : <p>Loading</p>;
}

// These tests drive React by hand: it is told so, and act() flushes its work.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const PRERENDERED = '<form><input type="email" name="email" value=""><input type="password" name="password" value=""><input type="checkbox" name="terms"><input type="text" name="untouched" value="as rendered"></form>';

let root: Root | null = null;
let container: HTMLElement;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  container?.remove();
});

/** The prerendered markup, typed into as a visitor would before the application starts. */
function typedMarkup(email: string, password: string, ticked: boolean): HTMLElement {
  container = document.createElement('div');
  document.body.append(container);
  container.innerHTML = PRERENDERED;
  const field = (name: string) => container.querySelector<HTMLInputElement>(`[name="${name}"]`)!;
  field('email').value = email;
  field('password').value = password;
  field('terms').checked = ticked;
  field('password').focus();
  return container;
}

describe('fields typed before the application started', () => {
  it('reads only what the visitor changed', () => {
    const fields = typedFields(typedMarkup('anna@example.com', 'long secret', true));
    expect(fields.map(({ name, value, checked, focused }) => ({ name, value, checked, focused }))).toEqual([
      { name: 'email', value: 'anna@example.com', checked: false, focused: false },
      { name: 'password', value: 'long secret', checked: false, focused: true },
      { name: 'terms', value: 'on', checked: true, focused: false },
    ]);
  });

  it("lands in the application's form once it appears, and focus goes back to the field typed in last", async () => {
    const markup = typedMarkup('anna@example.com', 'long secret', true);
    const typed = typedFields(markup);
    root = createRoot(markup);
    act(() => root!.render(<Shell />));
    const stop = carryTypedFields(markup, typed);
    expect(stored).toEqual({ email: '', password: '', terms: false });
    // The observer hears of the form at the next microtask, inside the same act.
    await act(async () => showForm(true));
    expect(stored).toEqual({ email: 'anna@example.com', password: 'long secret', terms: true });
    expect(document.activeElement?.getAttribute('name')).toBe('password');
    stop();
  });

  it('leaves a field the visitor has typed into since', () => {
    const markup = typedMarkup('old@example.com', 'long secret', false);
    const typed = typedFields(markup);
    root = createRoot(markup);
    act(() => root!.render(<SignInForm />));
    const email = markup.querySelector<HTMLInputElement>('[name="email"]')!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(email, 'new@example.com');
      email.dispatchEvent(new Event('input', { bubbles: true }));
    });
    act(() => {
      carryTypedFields(markup, typed);
    });
    expect(stored).toEqual({ email: 'new@example.com', password: 'long secret', terms: false });
  });
});
