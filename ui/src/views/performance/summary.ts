// What a screen reader reads for a graph: each figure now, and its lowest and highest
// over the window shown.
import { figureText, type FigureKind } from './scale';

export interface SeriesFigures {
  /** The series' name, left out where the graph has one series. */
  name?: string;
  kind: FigureKind;
  /** Oldest first; the last is the figure now. */
  values: readonly (number | null)[];
}

/** The lowest and highest known figure, or null when none is known. */
export function range(values: readonly (number | null)[]): [number, number] | null {
  let low = Infinity;
  let high = -Infinity;
  for (const value of values) {
    if (value === null || !Number.isFinite(value)) continue;
    if (value < low) low = value;
    if (value > high) high = value;
  }
  return low <= high ? [low, high] : null;
}

/** "en el último minuto" for 60 s, "en los últimos 10 minutos" for 600 s. */
export function spanText(span: number): string {
  const minutes = Math.round(span / 60);
  return minutes === 1 ? 'en el último minuto' : `en los últimos ${minutes} minutos`;
}

function seriesText({ name, kind, values }: SeriesFigures): string {
  const now = figureText(kind, values.length ? values[values.length - 1] : null);
  const known = range(values);
  const between = known ? `, entre ${figureText(kind, known[0])} y ${figureText(kind, known[1])}` : '';
  return `${name ? `${name} ` : ''}${now}${between}`;
}

/**
 * "Procesador: 12%, entre 3% y 48% en el último minuto"; with several series, each
 * named and apart: "Red: Recibido 12KB/s, entre 0KB/s y 40KB/s; Enviado …". A figure
 * never known in the window reads "N/A" alone.
 */
export function graphSummary(title: string, series: readonly SeriesFigures[], span: number): string {
  const figures = series.map(seriesText).join('; ');
  const anyKnown = series.some((s) => range(s.values) !== null);
  return anyKnown ? `${title}: ${figures} ${spanText(span)}` : `${title}: ${figures}`;
}
