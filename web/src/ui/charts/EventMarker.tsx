// Marker shapes of chart events.

import type { ChartEventKind } from './events';

function star(x: number, y: number, outer: number): string {
  const inner = outer * 0.45;
  const points: string[] = [];
  for (let i = 0; i < 10; i += 1) {
    const radius = i % 2 === 0 ? outer : inner;
    const angle = -Math.PI / 2 + (i * Math.PI) / 5;
    points.push(`${(x + radius * Math.cos(angle)).toFixed(2)},${(y + radius * Math.sin(angle)).toFixed(2)}`);
  }
  return points.join(' ');
}

function hexagon(x: number, y: number, r: number): string {
  const points: string[] = [];
  for (let i = 0; i < 6; i += 1) {
    const angle = (i * Math.PI) / 3;
    points.push(`${(x + r * Math.cos(angle)).toFixed(2)},${(y + r * Math.sin(angle)).toFixed(2)}`);
  }
  return points.join(' ');
}

export function EventMarker({ kind, x, y, size = 6 }: { kind: ChartEventKind; x: number; y: number; size?: number }) {
  const s = size;
  switch (kind) {
    case 'buy':
      return <polygon className="line-chart-event-shape" points={`${x},${y - s} ${x + s},${y + s * 0.8} ${x - s},${y + s * 0.8}`} />;
    case 'sell':
      return <polygon className="line-chart-event-shape" points={`${x},${y + s} ${x + s},${y - s * 0.8} ${x - s},${y - s * 0.8}`} />;
    case 'dividend':
      return <circle className="line-chart-event-shape" cx={x} cy={y} r={s * 0.85} />;
    case 'deposit':
      return <rect className="line-chart-event-shape" x={x - s * 0.8} y={y - s * 0.8} width={s * 1.6} height={s * 1.6} />;
    case 'withdrawal':
      return (
        <path
          className="line-chart-event-shape"
          fillRule="evenodd"
          d={`M${x - s * 0.8},${y - s * 0.8}h${s * 1.6}v${s * 1.6}h${-s * 1.6}Z M${x - s * 0.35},${y - s * 0.35}v${s * 0.7}h${s * 0.7}v${-s * 0.7}Z`}
        />
      );
    case 'transfer':
      return <polygon className="line-chart-event-shape" points={`${x},${y - s} ${x + s},${y} ${x},${y + s} ${x - s},${y}`} />;
    case 'fire-milestone':
      return <polygon className="line-chart-event-shape" points={star(x, y, s * 1.1)} />;
    case 'corporate-action':
      return <polygon className="line-chart-event-shape" points={hexagon(x, y, s * 0.9)} />;
  }
}
