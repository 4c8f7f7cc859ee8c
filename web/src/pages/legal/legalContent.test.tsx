import { cleanup, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it } from 'vitest';
import { I18nProvider } from '../../i18n';
import { LANGUAGES } from '../../platform/languages';
import { legalPageContent, operatorParagraph, type LegalPageName } from './legalContent';
import { LegalPage } from './LegalPage';
import { operatorIdentityOf, UNSET_OPERATOR_IDENTITY } from './legalSettings';

afterEach(cleanup);

const PAGES: LegalPageName[] = ['privacy', 'terms', 'cookies'];

describe('legal page content', () => {
  it('has the same complete section list in every language, with no key or placeholder left', () => {
    for (const page of PAGES) {
      const english = legalPageContent(page, 'en');
      for (const language of LANGUAGES) {
        const content = legalPageContent(page, language);
        expect(content.toc.map((entry) => entry.id)).toEqual(english.toc.map((entry) => entry.id));
        const texts = [content.title, content.lead, content.effectiveLine, ...content.sections.flatMap((s) => [s.title, ...s.paragraphs, ...s.bullets])];
        for (const text of texts) {
          expect(text, `${page}/${language}`).not.toMatch(/^legal\.|\{[a-zA-Z]+\}/);
          expect(text.trim()).not.toBe('');
        }
        // A language that merely copies the English texts is not translated.
        if (language !== 'en') expect(content.sections.map((s) => s.paragraphs[0] ?? s.bullets[0])).not.toEqual(english.sections.map((s) => s.paragraphs[0] ?? s.bullets[0]));
      }
    }
  });

  it('lists the privacy, terms and cookie sections with their counts and effective lines', () => {
    const shape = (page: LegalPageName) => legalPageContent(page, 'en').sections.map((s) => [s.id, s.paragraphs.length, s.bullets.length]);
    expect(shape('privacy')).toEqual([
      ['controller', 0, 0], ['scope', 2, 0], ['data', 0, 7], ['private-vault', 3, 0], ['purposes', 0, 6], ['ai', 4, 6],
      ['ai-connectors', 4, 3], ['sharing', 0, 8], ['transfers', 1, 0], ['retention', 3, 0], ['cookies', 2, 0], ['rights', 0, 6],
      ['security', 2, 0], ['changes', 1, 0], ['providers', 1, 0],
    ]);
    expect(legalPageContent('terms', 'en').sections.map((s) => s.title)).toEqual([
      '1. General provisions', '2. Account and access to the Service', '3. Acceptable use', '4. Financial data, market data and analyses',
      '5. Data import and export', '6. Early Access and future fees', '7. Support and complaints', '8. Discontinuing Use of the Service', '9. Final Provisions',
    ]);
    const cookies = legalPageContent('cookies', 'en');
    expect(cookies.toc.map((entry) => entry.id)).toEqual(['definitions', 'rules', 'third-parties', 'analytics', 'control', 'contact', 'cookies', 'storage']);
    expect(cookies.sections[1]!.bullets).toEqual([
      'No preselected consent.',
      'Reject is available on the first layer and as easy as accept.',
      'Withdrawal deletes optional preferences and does not affect prior lawful processing.',
    ]);
    expect(legalPageContent('privacy', 'en').effectiveLine).toBe('Effective: 07.12.2026');
    expect(legalPageContent('terms', 'en').effectiveLine).toBe('Effective from: 18.08.2026');
    expect(cookies.effectiveLine).toBe('Effective from: 16.09.2026');
  });

  it('names the operator from the setting in the terms and the cookie policy', () => {
    const identity = operatorIdentityOf(
      JSON.stringify({ name: 'Example sp. z o.o.', address: 'ul. Długa 1, 00-001 Warszawa', emailLocalPart: 'privacy', emailDomain: 'example.pl', taxId: '5250000000', regon: '140000000', extra: 1 }),
    );
    const terms = legalPageContent('terms', 'de', identity).sections[0]!.paragraphs[1]!;
    expect(terms).toBe('Anbieter des Dienstes ist Example sp. z o.o., ul. Długa 1, 00-001 Warszawa, NIP (Steuernummer): 5250000000, REGON: 140000000, E-Mail: privacy@example.pl.');
    expect(legalPageContent('cookies', 'en', identity).sections[5]!.paragraphs).toEqual([operatorParagraph('cookies', 'en', identity)]);
    expect(operatorParagraph('cookies', 'pl', UNSET_OPERATOR_IDENTITY)).toContain('NIP: nie podano');
  });

  it.each([
    ['unset', undefined, UNSET_OPERATOR_IDENTITY],
    ['not JSON', '{name', UNSET_OPERATOR_IDENTITY],
    ['an array', '[1]', UNSET_OPERATOR_IDENTITY],
    ['partial, with a number', '{"address":" Rynek 1 ","taxId":5}', { ...UNSET_OPERATOR_IDENTITY, address: 'Rynek 1' }],
  ])('reads the operator identity setting: %s', (_name, raw, expected) => {
    expect(operatorIdentityOf(raw)).toEqual(expected);
  });
});

describe('legal page', () => {
  function mount(page: LegalPageName, identity = UNSET_OPERATOR_IDENTITY) {
    return render(
      <MemoryRouter initialEntries={[`/${page}`]}>
        <I18nProvider>
          <LegalPage page={page} identity={identity} />
        </I18nProvider>
      </MemoryRouter>,
    );
  }

  it('privacy: the table of contents starts at the controller and every entry has its anchor', () => {
    const { container } = mount('privacy');
    const toc = screen.getByRole('navigation', { name: 'On this page' });
    const hrefs = within(toc).getAllByRole('link').map((link) => link.getAttribute('href'));
    expect(hrefs[0]).toBe('#controller');
    for (const href of hrefs) expect(container.querySelector(href!)).not.toBeNull();
    const header = screen.getByRole('navigation', { name: 'Legal pages' });
    expect(within(header).getAllByRole('link').map((link) => [link.textContent, link.getAttribute('href')])).toEqual([
      ['Terms and Conditions', '/terms'],
      ['Cookies', '/cookies'],
      ['Back to the home page', '/'],
    ]);
    const providers = container.querySelector('#providers')!;
    expect([...providers.querySelectorAll('a')].map((a) => [a.textContent, a.getAttribute('target'), a.getAttribute('rel')])).toEqual(
      ['Cloudflare', 'Google', 'Microsoft', 'Apple', 'GDPR / RODO'].map((label) => [label, '_blank', 'noopener noreferrer']),
    );
  });

  it('privacy: the contact address is never one text; its group reads "local at domain"', () => {
    const identity = { ...UNSET_OPERATOR_IDENTITY, emailLocalPart: 'privacy', emailDomain: 'example.pl' };
    const { container } = mount('privacy', identity);
    const contact = screen.getByLabelText('privacy at example.pl');
    expect([...contact.children].map((part) => [part.textContent, part.getAttribute('aria-hidden')])).toEqual([
      ['privacy', 'true'],
      ['', 'true'],
      ['example.pl', 'true'],
    ]);
    expect(container.textContent).not.toContain('privacy@example.pl');
  });

  it('cookies: both tables list the application’s own entries under the product name', () => {
    const { container } = mount('cookies');
    const names = [...container.querySelectorAll('#cookies tbody tr td:first-child code')].map((code) => code.textContent);
    expect(names).toEqual(['tallowmere_cookie_consent', 'tm_refresh_token', 'tm_2fa_trusted_device', 'tallowmere_language']);
    expect(container.querySelectorAll('#storage tbody tr')).toHaveLength(6);
    expect(new Set([...container.querySelectorAll('tbody td:nth-child(2)')].map((cell) => cell.textContent))).toEqual(new Set(['Brannoway']));
    expect(container.querySelector('#cookies tbody tr:last-child')!.textContent).toContain('1 year; consent only');
    expect(container.querySelectorAll('#sources a[target="_blank"][rel="noopener noreferrer"]')).toHaveLength(4);
  });
});
