import { cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { data, fakeServer, resetClient } from '../../api/testing';
import { emptyHouseholdProfile } from '../../fire/household/profile';
import { I18nProvider } from '../../i18n/I18nProvider';
import { appendToDraft, draftChanged, draftOf, HouseholdProfileCard } from './HouseholdSection';

beforeEach(resetClient);
afterEach(cleanup);

describe('household profile card', () => {
  it('shows a viewer every field disabled, without a save button', async () => {
    fakeServer(() => data({ ...emptyHouseholdProfile(), answers: { work: 'Two jobs' }, canEdit: false }));
    render(
      <I18nProvider initialLanguage="en">
        <MemoryRouter>
          <HouseholdProfileCard workspaceId="w1" accessToken="t" storageMode="CLOUD" />
        </MemoryRouter>
      </I18nProvider>,
    );
    expect(await screen.findByText('You can view this workspace only, so you cannot change the profile.')).toBeTruthy();
    const fields = [...document.querySelectorAll<HTMLTextAreaElement | HTMLSelectElement | HTMLInputElement>('textarea, select, input')];
    expect(fields.length).toBe(13);
    expect(fields.every((field) => field.disabled)).toBe(true);
    expect(screen.queryByRole('button', { name: 'Save profile' })).toBeNull();
  });

  it('compares the draft trimmed and appends an accepted text after the current one', () => {
    const profile = { ...emptyHouseholdProfile(), answers: { work: 'Two jobs' }, note: 'Note' };
    const draft = draftOf(profile);
    expect(draftChanged(profile, { ...draft, answers: { work: ' Two jobs ' }, note: 'Note  ' })).toBe(false);
    expect(draftChanged(profile, { ...draft, answers: { ...draft.answers, members: 'Two adults' } })).toBe(true);
    expect(appendToDraft({ ...draft, answers: { work: 'Two jobs  ' } }, 'work', 'Bonus in March').answers.work).toBe('Two jobs\nBonus in March');
    expect(appendToDraft({ ...draft, note: '' }, 'note', 'We rent.').note).toBe('We rent.');
  });
});
