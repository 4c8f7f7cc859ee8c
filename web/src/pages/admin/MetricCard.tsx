// A console metric: label, value, optional detail line, tone.

export type MetricTone = 'accent' | 'positive' | 'negative';

export function MetricCard({ label, value, detail, tone }: { label: string; value: string; detail?: string; tone?: MetricTone }) {
  return (
    <div className={`admin-metric${tone ? ` admin-metric-${tone}` : ''}`}>
      <span className="admin-metric-label">{label}</span>
      <strong className="admin-metric-value">{value}</strong>
      {detail ? <span className="admin-metric-detail">{detail}</span> : null}
    </div>
  );
}
