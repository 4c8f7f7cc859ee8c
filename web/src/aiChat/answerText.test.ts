import { describe, expect, it } from 'vitest';
import { mathFallbackText, readAnswer, readInline } from './answerText';
import { applyMention, mentionHits, mentionQueryAt, splitMentions } from './mentions';

describe('answer text', () => {
  it('keeps amounts in dollars as text and reads formulas, bold and code', () => {
    expect(readInline('It costs $5 or $10 a month')).toEqual([{ kind: 'text', text: 'It costs $5 or $10 a month' }]);
    expect(readInline('Between $US and $EU$ there')).toEqual([{ kind: 'text', text: 'Between $US and $EU$ there' }]);
    expect(readInline('Area $x^2$ and \\(a_1\\), **bold** `code`')).toEqual([
      { kind: 'text', text: 'Area ' },
      { kind: 'math', tex: 'x^2' },
      { kind: 'text', text: ' and ' },
      { kind: 'math', tex: 'a_1' },
      { kind: 'text', text: ', ' },
      { kind: 'bold', text: 'bold' },
      { kind: 'text', text: ' ' },
      { kind: 'code', text: 'code' },
    ]);
  });

  it('reads headings, lists, tables and display formulas into blocks', () => {
    const blocks = readAnswer(
      '## Summary\r\nLine one\nline two\n\n- a\n- b\n1. one\n2) two\n| Name | Value |\n|---|:--:|\n| A | 1 |\n$$\n\\frac{a}{b}\n$$\n<img src=x onerror=alert(1)>',
    );
    expect(blocks.map((b) => b.kind)).toEqual(['heading', 'paragraph', 'list', 'list', 'table', 'formula', 'paragraph']);
    expect(blocks[1]).toEqual({ kind: 'paragraph', lines: [[{ kind: 'text', text: 'Line one' }], [{ kind: 'text', text: 'line two' }]] });
    expect(blocks[2]).toMatchObject({ ordered: false, items: [[{ text: 'a' }], [{ text: 'b' }]] });
    expect(blocks[3]).toMatchObject({ ordered: true, items: [[{ text: 'one' }], [{ text: 'two' }]] });
    expect(blocks[4]).toMatchObject({ header: [[{ text: 'Name' }], [{ text: 'Value' }]], rows: [[[{ text: 'A' }], [{ text: '1' }]]] });
    expect(blocks[5]).toEqual({ kind: 'formula', tex: '\\frac{a}{b}' });
    expect(blocks[6]).toEqual({ kind: 'paragraph', lines: [[{ kind: 'text', text: '<img src=x onerror=alert(1)>' }]] });
  });

  it.each([
    ['\\frac{a}{b}', '(a) / (b)'],
    ['\\text{Rate} \\times 12 \\le 4\\%', 'Rate × 12 ≤ 4%'],
    ['\\left( 1{,}5 \\cdot x \\right)', '( 1,5 · x )'],
    ['\\frac{\\mathrm{FV}}{(1+r)^n}', '(FV) / ((1+r)^n)'],
  ])('falls back from %s to %s', (tex, text) => expect(mathFallbackText(tex)).toBe(text));
});

describe('mentions', () => {
  const mentions = [
    { kind: 'account', label: 'IKE mBank', detail: 'Jan · PLN' },
    { kind: 'portfolio', label: 'Emerytura', detail: 'Łódź' },
    { kind: 'security', label: 'VWCE', detail: 'Vanguard FTSE All-World' },
    { kind: 'account', label: 'IKE', detail: 'Zofia' },
  ];
  it('opens a query only after a blank or "(" and ranks label, word and detail hits', () => {
    expect(mentionQueryAt('ask @ik', 7)).toEqual({ start: 4, query: 'ik' });
    expect(mentionQueryAt('(@', 2)).toEqual({ start: 1, query: '' });
    expect(mentionQueryAt('mail@ik', 7)).toBeNull();
    expect(mentionQueryAt('@ ik', 4)).toBeNull();
    expect(mentionQueryAt(`@${'x'.repeat(41)}`, 42)).toBeNull();
    expect(mentionHits(mentions, 'ike').map((m) => m.label)).toEqual(['IKE mBank', 'IKE']);
    expect(mentionHits(mentions, 'lodz').map((m) => m.label)).toEqual(['Emerytura']);
    expect(mentionHits(mentions, 'world').map((m) => m.label)).toEqual(['VWCE']);
    expect(mentionHits(mentions, 'bank').map((m) => m.label)).toEqual(['IKE mBank']);
    expect(mentionHits(mentions, '')).toHaveLength(4);
  });
  it('inserts the picked label and finds the longest label in a question', () => {
    expect(applyMention('How is @ik doing', { start: 7, query: 'ik' }, 10, 'IKE mBank')).toEqual({ text: 'How is @IKE mBank doing', caret: 18 });
    expect(splitMentions('Compare @IKE mBank with (@IKE) and a@IKE', ['IKE', 'IKE mBank'])).toEqual([
      { kind: 'text', text: 'Compare ' },
      { kind: 'mention', label: 'IKE mBank' },
      { kind: 'text', text: ' with (' },
      { kind: 'mention', label: 'IKE' },
      { kind: 'text', text: ') and a@IKE' },
    ]);
  });
});
