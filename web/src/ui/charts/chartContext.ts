// What a chart card tells the chart it hosts, and what the chart tells back.

import { createContext, useContext } from 'react';

export interface ChartPlotHost {
  /** The chart publishes its plot margins so the card can align its chrome with the plot. */
  setPlotMargins: (left: number, right: number) => void;
  /** The card's element: tooltips never rise above the chart inside it. */
  element: HTMLElement | null;
}

export const ChartPlotContext = createContext<ChartPlotHost | null>(null);

export function useChartPlotHost(): ChartPlotHost | null {
  return useContext(ChartPlotContext);
}

let canvas: HTMLCanvasElement | null = null;
let canvasUsable = true;

/** Width of a text in pixels in the given font; a close estimate where canvas text is unavailable. */
export function measureText(text: string, font = '12px sans-serif'): number {
  if (canvasUsable && typeof document !== 'undefined') {
    try {
      canvas ??= document.createElement('canvas');
      const context = canvas.getContext('2d');
      if (context) {
        context.font = font;
        return context.measureText(text).width;
      }
      canvasUsable = false;
    } catch {
      canvasUsable = false;
    }
  }
  const size = Number(/(\d+(?:\.\d+)?)px/.exec(font)?.[1] ?? 12);
  return text.length * size * 0.58;
}
