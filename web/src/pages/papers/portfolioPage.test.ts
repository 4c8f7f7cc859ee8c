import { describe, expect, it } from 'vitest';
import { segmentOf, viewOfSegment } from './PortfolioPage';

describe('assets page views', () => {
  it.each([
    ['assets', 'papers'], ['papers', 'papers'], ['by-account', 'account-papers'], ['account-papers', 'account-papers'],
    ['account-usage', 'asset-account-usage'], ['asset-account-usage', 'asset-account-usage'], ['nonsense', null], [undefined, null],
  ])('segment %s is the view %s', (segment, view) => expect(viewOfSegment(segment)).toBe(view));

  it('every view has its own segment', () => {
    expect(['papers', 'account-papers', 'asset-account-usage'].map((view) => segmentOf(view as never))).toEqual(['assets', 'by-account', 'account-usage']);
  });
});
