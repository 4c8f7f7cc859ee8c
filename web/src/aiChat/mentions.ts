// Picking an account, portfolio or security with "@" in the chat composer, and
// finding the picked mentions again in a sent question.

import type { ChatMention } from './store';

export const MENTION_QUERY_LIMIT = 40;
export const MENTION_HITS = 8;

/** Decomposed, without combining marks, "ł" as "l", lower case. */
export function foldMentionText(text: string, locale?: string): string {
  return text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/ł/g, 'l')
    .replace(/Ł/g, 'L')
    .toLocaleLowerCase(locale);
}

export interface MentionQuery {
  /** Index of the "@". */
  start: number;
  query: string;
}

/** The open mention query before the caret, or null. */
export function mentionQueryAt(text: string, caret: number): MentionQuery | null {
  const start = text.lastIndexOf('@', caret - 1);
  if (start < 0) return null;
  const before = start > 0 ? text[start - 1] : '';
  if (before !== '' && !/\s/.test(before) && before !== '(') return null;
  const query = text.slice(start + 1, caret);
  if (query.length > MENTION_QUERY_LIMIT || /[\r\n@]/.test(query) || /^\s/.test(query)) return null;
  return { start, query };
}

/** The mentions that match a query, best first, at most eight. */
export function mentionHits(mentions: readonly ChatMention[], query: string, locale?: string): ChatMention[] {
  const folded = foldMentionText(query, locale);
  const ranked: Array<{ mention: ChatMention; rank: number; index: number }> = [];
  mentions.forEach((mention, index) => {
    const rank = mentionRank(mention, folded, locale);
    if (rank !== null) ranked.push({ mention, rank, index });
  });
  return ranked
    .sort((a, b) => a.rank - b.rank || a.index - b.index)
    .slice(0, MENTION_HITS)
    .map((entry) => entry.mention);
}

function mentionRank(mention: ChatMention, folded: string, locale?: string): number | null {
  if (folded === '') return 0;
  const label = foldMentionText(mention.label, locale);
  if (label.startsWith(folded)) return 0;
  if (label.includes(folded)) return 1;
  const detail = foldMentionText(mention.detail ?? '', locale);
  if (detail.split(/[\s·]+/).some((word) => word !== '' && word.startsWith(folded))) return 2;
  if (detail !== '' && detail.includes(folded)) return 3;
  return null;
}

/** The text with "@" + query replaced by "@" + label and one blank, and the caret after that blank. */
export function applyMention(text: string, query: MentionQuery, caret: number, label: string): { text: string; caret: number } {
  const head = `${text.slice(0, query.start)}@${label} `;
  const rest = text.slice(caret).replace(/^ /, '');
  return { text: `${head}${rest}`, caret: head.length };
}

export type MentionPiece = { kind: 'text'; text: string } | { kind: 'mention'; label: string };

/** A question split into text and the known mentions in it (longest label first, at a word start or after "("). */
export function splitMentions(text: string, labels: readonly string[]): MentionPiece[] {
  const sorted = [...new Set(labels.filter((label) => label !== ''))].sort((a, b) => b.length - a.length);
  const pieces: MentionPiece[] = [];
  let plain = '';
  let i = 0;
  while (i < text.length) {
    if (text[i] === '@' && (i === 0 || /\s/.test(text[i - 1]) || text[i - 1] === '(')) {
      const label = sorted.find((candidate) => text.startsWith(candidate, i + 1));
      if (label !== undefined) {
        if (plain !== '') pieces.push({ kind: 'text', text: plain });
        plain = '';
        pieces.push({ kind: 'mention', label });
        i += label.length + 1;
        continue;
      }
    }
    plain += text[i];
    i += 1;
  }
  if (plain !== '') pieces.push({ kind: 'text', text: plain });
  return pieces;
}
