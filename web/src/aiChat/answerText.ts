// Reads an assistant answer into blocks (paragraphs, headings, lists, tables,
// display formulas) and inline pieces (text, bold, code, formulas). Nothing
// here produces markup: the view turns pieces into text nodes, and only
// typeset formulas become markup, from the math renderer.

export type Inline =
  | { kind: 'text'; text: string }
  | { kind: 'bold'; text: string }
  | { kind: 'code'; text: string }
  | { kind: 'math'; tex: string };

export type Block =
  | { kind: 'paragraph'; lines: Inline[][] }
  | { kind: 'heading'; content: Inline[] }
  | { kind: 'list'; ordered: boolean; items: Inline[][] }
  | { kind: 'table'; header: Inline[][]; rows: Inline[][][] }
  | { kind: 'formula'; tex: string };

const PLACEHOLDER = '\u0000formula:';

/** Splits a line into text, bold, code and inline formulas. */
export function readInline(line: string): Inline[] {
  const pieces: Inline[] = [];
  let plain = '';
  const flush = () => {
    if (plain !== '') pieces.push(...readEmphasis(plain));
    plain = '';
  };
  let i = 0;
  while (i < line.length) {
    if (line.startsWith('\\(', i)) {
      const end = line.indexOf('\\)', i + 2);
      if (end > i + 2) {
        flush();
        pieces.push({ kind: 'math', tex: line.slice(i + 2, end) });
        i = end + 2;
        continue;
      }
    }
    if (line[i] === '$') {
      const end = dollarFormulaEnd(line, i);
      if (end !== -1) {
        flush();
        pieces.push({ kind: 'math', tex: line.slice(i + 1, end) });
        i = end + 1;
        continue;
      }
    }
    plain += line[i];
    i += 1;
  }
  flush();
  return pieces;
}

const WORDLIKE = /[\p{L}\p{N}_]/u;

/** The index of the closing "$" of a formula opened at `start`, or -1 when the "$" is plain text (an amount). */
function dollarFormulaEnd(line: string, start: number): number {
  const before = start > 0 ? line[start - 1] : '';
  if (before !== '' && (WORDLIKE.test(before) || before === '$' || before === '\\')) return -1;
  const first = line[start + 1];
  if (first === undefined || /\s/.test(first) || /[0-9]/.test(first) || first === '$') return -1;
  for (let end = start + 2; end < line.length; end += 1) {
    if (line[end] !== '$') continue;
    const content = line.slice(start + 1, end);
    const after = line[end + 1] ?? '';
    if (/\s$/.test(content)) continue;
    if (after !== '' && (WORDLIKE.test(after) || after === '$')) continue;
    if (!/[\\^_{}]/.test(content)) return -1;
    return end;
  }
  return -1;
}

function readEmphasis(text: string): Inline[] {
  const pieces: Inline[] = [];
  const pattern = /\*\*([^*]+)\*\*|`([^`]+)`/g;
  let last = 0;
  for (const match of text.matchAll(pattern)) {
    const index = match.index ?? 0;
    if (index > last) pieces.push({ kind: 'text', text: text.slice(last, index) });
    if (match[1] !== undefined) pieces.push({ kind: 'bold', text: match[1] });
    else pieces.push({ kind: 'code', text: match[2] });
    last = index + match[0].length;
  }
  if (last < text.length) pieces.push({ kind: 'text', text: text.slice(last) });
  return pieces;
}

const TABLE_RULE = /^[\s:|-]+$/;

/** The answer's blocks. */
export function readAnswer(answer: string): Block[] {
  const formulas: string[] = [];
  const text = answer
    .replace(/\r\n/g, '\n')
    .replace(/\\\[([\s\S]*?)\\\]|\$\$([\s\S]*?)\$\$/g, (_, bracket: string | undefined, dollars: string | undefined) => {
      formulas.push((bracket ?? dollars ?? '').trim());
      return `\n${PLACEHOLDER}${formulas.length - 1}\n`;
    });
  const blocks: Block[] = [];
  let paragraph: Inline[][] | null = null;
  let list: Extract<Block, { kind: 'list' }> | null = null;
  let table: Extract<Block, { kind: 'table' }> | null = null;
  const endParagraph = () => {
    if (paragraph && paragraph.some((line) => line.length > 0)) blocks.push({ kind: 'paragraph', lines: paragraph });
    paragraph = null;
  };
  const endAll = () => {
    endParagraph();
    list = null;
    table = null;
  };
  for (const raw of text.split('\n')) {
    const line = raw.replace(/\s+$/, '');
    if (line.startsWith(PLACEHOLDER)) {
      endAll();
      blocks.push({ kind: 'formula', tex: formulas[Number(line.slice(PLACEHOLDER.length))] ?? '' });
      continue;
    }
    if (line.trim() === '') {
      endAll();
      continue;
    }
    const heading = /^#{1,4} (.*)$/.exec(line);
    if (heading) {
      endAll();
      blocks.push({ kind: 'heading', content: readInline(heading[1].trim()) });
      continue;
    }
    const bullet = /^[-*•] (.*)$/.exec(line);
    const numbered = bullet ? null : /^\d+[.)] (.*)$/.exec(line);
    if (bullet || numbered) {
      const ordered = numbered !== null;
      endParagraph();
      table = null;
      const current = list as Extract<Block, { kind: 'list' }> | null;
      if (!current || current.ordered !== ordered) {
        list = { kind: 'list', ordered, items: [] };
        blocks.push(list);
      }
      (list as unknown as Extract<Block, { kind: 'list' }>).items.push(readInline(((bullet ?? numbered) as RegExpExecArray)[1].trim()));
      continue;
    }
    if (line.startsWith('|') && line.endsWith('|') && line.length > 1) {
      endParagraph();
      list = null;
      if (TABLE_RULE.test(line)) continue;
      const cells = line
        .slice(1, -1)
        .split('|')
        .map((cell) => readInline(cell.trim()));
      if (!table) {
        table = { kind: 'table', header: cells, rows: [] };
        blocks.push(table);
      } else (table as Extract<Block, { kind: 'table' }>).rows.push(cells);
      continue;
    }
    list = null;
    table = null;
    if (!paragraph) paragraph = [];
    (paragraph as Inline[][]).push(readInline(line));
  }
  endParagraph();
  return blocks;
}

const SYMBOLS: Array<[RegExp, string]> = [
  [/\\times(?![a-zA-Z])/g, '×'],
  [/\\cdot(?![a-zA-Z])/g, '·'],
  [/\\div(?![a-zA-Z])/g, '÷'],
  [/\\approx(?![a-zA-Z])/g, '≈'],
  [/\\leq?(?![a-zA-Z])/g, '≤'],
  [/\\geq?(?![a-zA-Z])/g, '≥'],
  [/\\neq(?![a-zA-Z])/g, '≠'],
  [/\\pm(?![a-zA-Z])/g, '±'],
  [/\\(?:to|rightarrow)(?![a-zA-Z])/g, '→'],
  [/\\%/g, '%'],
  [/\\[,;:! ]|~/g, ' '],
  [/\{,\}/g, ','],
  [/\{\.\}/g, '.'],
];

/** A formula as plain text, for when the math renderer is not there or fails. */
export function mathFallbackText(tex: string): string {
  let text = tex;
  for (const [pattern, replacement] of SYMBOLS) text = text.replace(pattern, replacement);
  for (let round = 0; round < 3; round += 1) {
    text = text
      .replace(/\\(?:text|mathrm|textbf|mathbf|operatorname)\s*\{([^{}]*)\}/g, '$1')
      .replace(/\\frac\s*\{([^{}]*)\}\s*\{([^{}]*)\}/g, '($1) / ($2)');
  }
  return text
    .replace(/\\left|\\right/g, '')
    .replace(/\\[a-zA-Z]+/g, '')
    .replace(/[{}]/g, '')
    .replace(/\s+/g, ' ')
    .trim();
}

// ---------------------------------------------------------------- the math renderer, loaded on first need

interface MathRenderer {
  render(tex: string, element: HTMLElement, options: Record<string, unknown>): void;
}
let renderer: MathRenderer | null = null;
let loading: Promise<MathRenderer | null> | null = null;

export const MATH_OPTIONS = {
  throwOnError: false,
  trust: false,
  strict: 'ignore',
  maxSize: 20,
  maxExpand: 200,
  output: 'htmlAndMathml',
} as const;

/** Loads the math renderer and its style sheet once; a failed load is tried again at the next formula. */
export function loadMathRenderer(): Promise<MathRenderer | null> {
  if (renderer) return Promise.resolve(renderer);
  loading ??= Promise.all([import('katex'), import('katex/dist/katex.min.css')]).then(
    ([module]) => {
      renderer = ((module as { default?: MathRenderer }).default ?? module) as MathRenderer;
      return renderer;
    },
    () => {
      loading = null;
      return null;
    },
  );
  return loading;
}

export function mathRendererLoaded(): boolean {
  return renderer !== null;
}

/**
 * Typesets a formula into an element, built as document nodes (so the page's
 * style policy needs no inline style text); false when the renderer is not
 * loaded or the formula fails, and the element is then left empty.
 */
export function typesetInto(element: HTMLElement, tex: string, display: boolean): boolean {
  if (!renderer) return false;
  try {
    renderer.render(tex, element, { ...MATH_OPTIONS, displayMode: display });
    return true;
  } catch {
    element.textContent = '';
    return false;
  }
}
