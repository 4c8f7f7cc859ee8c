// Draws a report page on a 1240 × 1754 canvas, as the local PDF report shows it.

import { formatReportMoney, formatReportPercent, type ReportContent, type ReportLanguage, type ReportMetric, type ReportPage } from './content';

export const PAGE_WIDTH = 1240;
export const PAGE_HEIGHT = 1754;
const INK = '#142236';
const MUTED = '#667182';
const RULE = '#dde1e7';
const NEGATIVE = '#b42318';
const POSITIVE = '#08745a';

/** The drawing calls a page needs; a CanvasRenderingContext2D has them all. */
export type PageContext = Pick<
  CanvasRenderingContext2D,
  'fillStyle' | 'strokeStyle' | 'lineWidth' | 'font' | 'textAlign' | 'fillRect' | 'beginPath' | 'arc' | 'fill' | 'moveTo' | 'lineTo' | 'stroke' | 'fillText' | 'roundRect'
>;

function card(ctx: PageContext, y: number, height: number) {
  ctx.beginPath();
  ctx.roundRect(72, y, 1096, height, 18);
  ctx.fillStyle = '#ffffff';
  ctx.fill();
  ctx.lineWidth = 2;
  ctx.strokeStyle = RULE;
  ctx.stroke();
}

function metric(ctx: PageContext, x: number, y: number, m: ReportMetric, currency: string, language: ReportLanguage, colour = INK) {
  ctx.textAlign = 'left';
  ctx.font = '20px system-ui';
  ctx.fillStyle = MUTED;
  ctx.fillText(m.label, x, y);
  ctx.font = '700 34px system-ui';
  ctx.fillStyle = colour;
  ctx.fillText(m.percent ? formatReportPercent(m.value, language) : formatReportMoney(m.value, currency, language), x, y + 52);
}

const POSITIONS: Record<ReportPage['kind'], Array<[number, number]>> = {
  portfolio: [
    [105, 385],
    [500, 385],
    [850, 385],
  ],
  netWorth: [
    [105, 390],
    [600, 390],
    [105, 560],
    [600, 560],
    [105, 730],
    [600, 730],
  ],
  fire: [
    [105, 390],
    [600, 390],
    [105, 560],
    [600, 560],
  ],
};
const CARD: Record<ReportPage['kind'], number> = { portfolio: 190, netWorth: 520, fire: 380 };

export function drawReportPage(ctx: PageContext, content: ReportContent, page: ReportPage, currency: string, language: ReportLanguage): void {
  ctx.fillStyle = '#f6f7f9';
  ctx.fillRect(0, 0, PAGE_WIDTH, PAGE_HEIGHT);
  ctx.beginPath();
  ctx.arc(92, 82, 28, 0, Math.PI * 2);
  ctx.fillStyle = '#eb7049';
  ctx.fill();
  ctx.textAlign = 'left';
  ctx.font = '700 42px Georgia';
  ctx.fillStyle = INK;
  ctx.fillText('Brannoway', 135, 96);
  ctx.beginPath();
  ctx.moveTo(72, 138);
  ctx.lineTo(1168, 138);
  ctx.lineWidth = 2;
  ctx.strokeStyle = RULE;
  ctx.stroke();
  ctx.font = '24px system-ui';
  ctx.fillStyle = MUTED;
  ctx.fillText(content.subtitle, 72, 205);
  ctx.font = '700 52px system-ui';
  ctx.fillStyle = INK;
  ctx.fillText(page.title, 72, 275);

  card(ctx, 330, CARD[page.kind]);
  page.metrics.forEach((m, i) => {
    const [x, y] = POSITIONS[page.kind][i];
    const colour = m.tone === 'negative' ? NEGATIVE : m.tone === 'positive' && page.kind === 'portfolio' ? POSITIVE : INK;
    metric(ctx, x, y, m, currency, language, colour);
  });
  if (page.kind === 'portfolio') {
    card(ctx, 555, 850);
    ctx.font = '700 28px system-ui';
    ctx.fillStyle = INK;
    ctx.fillText(page.accountsTitle, 105, 615);
    ctx.font = '22px system-ui';
    page.accounts.forEach((account, i) => {
      const y = 680 + 48 * i;
      ctx.textAlign = 'left';
      ctx.fillText(account.name, 105, y);
      ctx.textAlign = 'right';
      ctx.fillText(formatReportMoney(account.value, currency, language), 1125, y);
    });
  }
}

/** Each page drawn on a canvas and encoded as JPEG at quality 0.9. */
export async function renderReportPages(content: ReportContent, currency: string, language: ReportLanguage): Promise<Uint8Array[]> {
  const pages: Uint8Array[] = [];
  for (const page of content.pages) {
    const canvas = document.createElement('canvas');
    canvas.width = PAGE_WIDTH;
    canvas.height = PAGE_HEIGHT;
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('PDF page failed.');
    drawReportPage(ctx, content, page, currency, language);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/jpeg', 0.9));
    if (!blob) throw new Error('PDF page failed.');
    pages.push(new Uint8Array(await blob.arrayBuffer()));
  }
  return pages;
}
