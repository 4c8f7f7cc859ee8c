import { Fragment, type ReactNode } from 'react';

const TOKEN = /\{([A-Za-z]+)\}/g;

/**
 * Splits a translated text at tokens such as "{link}" and puts the element of
 * that name in place of each; a token without an element stays as text.
 */
export function renderRichText(text: string, elements: Readonly<Record<string, ReactNode>>): ReactNode[] {
  const nodes: ReactNode[] = [];
  let last = 0;
  let index = 0;
  for (const match of text.matchAll(TOKEN)) {
    const name = match[1];
    if (!Object.prototype.hasOwnProperty.call(elements, name)) continue;
    const start = match.index ?? 0;
    if (start > last) nodes.push(text.slice(last, start));
    nodes.push(<Fragment key={`${name}-${index}`}>{elements[name]}</Fragment>);
    index += 1;
    last = start + match[0].length;
  }
  if (last < text.length) nodes.push(text.slice(last));
  return nodes;
}
