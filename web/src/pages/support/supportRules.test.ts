import { describe, expect, it } from 'vitest';
import { canSendTicket, messagePreview, prefilledSubject } from './supportRules';

describe('support rules', () => {
  it.each([
    [undefined, 'XTB   import', 'XTB import'],
    ['  IKE\n limit ', 'ignored', 'IKE limit'],
    ['   ', 'from query', 'from query'],
    [undefined, null, ''],
    [undefined, 'x'.repeat(130), 'x'.repeat(120)],
  ])('state %j, q %j → %j', (state, query, subject) => expect(prefilledSubject(state, query)).toBe(subject));

  it('cuts a long last message to 139 characters and "…"', () => {
    const preview = messagePreview('a'.repeat(200));
    expect(preview).toBe(`${'a'.repeat(139)}…`);
    expect(messagePreview(`${'b'.repeat(140)}`)).toBe('b'.repeat(140));
    expect(messagePreview(' one\n\n two ')).toBe('one two');
  });

  it('sends only with a subject, a message and consent for every chosen file', () => {
    const file = new File(['x'], 'shot.png');
    const base = { subject: 'Import', message: 'Help', sending: false, screenshot: null, sample: null };
    expect(canSendTicket(base)).toBe(true);
    expect(canSendTicket({ ...base, subject: '  ' })).toBe(false);
    expect(canSendTicket({ ...base, sending: true })).toBe(false);
    expect(canSendTicket({ ...base, screenshot: { file, consent: false } })).toBe(false);
    expect(canSendTicket({ ...base, screenshot: { file, consent: true }, sample: { file, consent: false } })).toBe(false);
    expect(canSendTicket({ ...base, screenshot: { file, consent: true }, sample: { file, consent: true } })).toBe(true);
  });
});
