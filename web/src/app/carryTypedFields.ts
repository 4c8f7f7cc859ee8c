// A prerendered public page (sign-in, registration) shows its form before the
// application has started. Whatever the visitor typed or ticked there is read
// just before the application replaces that markup, and put into the
// application's fields of the same name once they appear, so nothing typed is
// lost. A field the visitor has meanwhile typed into keeps its own value.

export interface TypedField {
  name: string;
  /** Which of the fields of this name (in document order). */
  index: number;
  kind: 'text' | 'checkbox';
  value: string;
  checked: boolean;
  focused: boolean;
  selection: readonly [number, number] | null;
}

const TEXT_TYPES = new Set(['', 'text', 'email', 'password', 'search', 'tel', 'url', 'number']);

function kindOf(input: HTMLInputElement | HTMLTextAreaElement): TypedField['kind'] | null {
  if (input instanceof HTMLTextAreaElement) return 'text';
  const type = input.type.toLowerCase();
  if (type === 'checkbox') return 'checkbox';
  return TEXT_TYPES.has(type) ? 'text' : null;
}

function namedFields(root: ParentNode): Array<HTMLInputElement | HTMLTextAreaElement> {
  return Array.from(root.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>('input[name], textarea[name]'));
}

function selectionOf(input: HTMLInputElement | HTMLTextAreaElement): readonly [number, number] | null {
  try {
    return input.selectionStart === null || input.selectionEnd === null ? null : [input.selectionStart, input.selectionEnd];
  } catch {
    // Fields such as email inputs have no selection.
    return null;
  }
}

/** The fields under `root` whose value or tick differs from the markup's own. */
export function typedFields(root: ParentNode): TypedField[] {
  const seen = new Map<string, number>();
  const typed: TypedField[] = [];
  for (const input of namedFields(root)) {
    const kind = kindOf(input);
    if (!kind) continue;
    const index = seen.get(input.name) ?? 0;
    seen.set(input.name, index + 1);
    const changed = kind === 'checkbox' ? (input as HTMLInputElement).checked !== (input as HTMLInputElement).defaultChecked : input.value !== input.defaultValue;
    if (!changed) continue;
    typed.push({
      name: input.name,
      index,
      kind,
      value: input.value,
      checked: kind === 'checkbox' && (input as HTMLInputElement).checked,
      focused: input.ownerDocument.activeElement === input,
      selection: kind === 'text' ? selectionOf(input) : null,
    });
  }
  return typed;
}

/** Sets a field's value the way typing does, so that the component owning it hears of it. */
function typeInto(input: HTMLInputElement | HTMLTextAreaElement, value: string): void {
  const prototype = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(prototype, 'value')?.set?.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

/** Places the fields it finds under `root` now; answers the ones still to place. */
function place(root: ParentNode, pending: TypedField[]): TypedField[] {
  const byName = new Map<string, Array<HTMLInputElement | HTMLTextAreaElement>>();
  for (const input of namedFields(root)) {
    const list = byName.get(input.name) ?? [];
    list.push(input);
    byName.set(input.name, list);
  }
  return pending.filter((field) => {
    const input = byName.get(field.name)?.[field.index];
    if (!input || kindOf(input) !== field.kind) return true;
    if (field.kind === 'checkbox') {
      if ((input as HTMLInputElement).checked !== field.checked) (input as HTMLInputElement).click();
    } else if (input.value === '') {
      typeInto(input, field.value);
      if (field.focused) {
        input.focus();
        if (field.selection) {
          try {
            input.setSelectionRange(field.selection[0], field.selection[1]);
          } catch {
            // Fields without a selection keep the caret where focusing put it.
          }
        }
      }
    }
    return false;
  });
}

/**
 * Puts `fields` into the fields of the same name under `root` once the
 * application's form has appeared (the first time any of them can be placed);
 * a field that form does not have is let go. It also stops when the page's
 * path changes; the answer stops it at once.
 */
export function carryTypedFields(root: HTMLElement, fields: TypedField[]): () => void {
  if (fields.length === 0 || place(root, fields).length < fields.length || typeof MutationObserver === 'undefined') return () => {};
  const path = root.ownerDocument.location?.pathname;
  const observer = new MutationObserver(() => {
    if (root.ownerDocument.location?.pathname !== path || place(root, fields).length < fields.length) observer.disconnect();
  });
  observer.observe(root, { childList: true, subtree: true });
  return () => observer.disconnect();
}
