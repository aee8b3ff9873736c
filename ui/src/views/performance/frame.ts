// What one graph shows for the samples held: its axes, the path of each series, each
// figure now and the text a screen reader reads. Plain data, so that a graph renders only
// when it differs.
import { perCpu, type GraphDef } from './graphs';
import { lastSeconds, type HistorySample } from './history';
import { areaPath, linePath, type Point } from './path';
import { axisFor, figureText, type Axis } from './scale';
import { graphSummary, range } from './summary';

export interface GraphFrame {
  /** False while no figure of the graph is known in the window: it reads "N/A". */
  known: boolean;
  left: Axis;
  right: Axis | null;
  /** One area per series, then, with every logical processor shown, their lines. */
  paths: string[];
  /** Each series' figure now. */
  values: string[];
  summary: string;
}

const highest = (values: readonly (number | null)[]) => range(values)?.[1] ?? 0;

/** The frame of `def` over the last `span` seconds of `samples`. */
export function graphFrame(def: GraphDef, samples: readonly HistorySample[], span: number, everyCpu = false): GraphFrame {
  const window = lastSeconds(samples, span);
  const newestSeq = window.length ? window[window.length - 1].seq : 0;
  const values = def.series.map((series) => window.map(series.value));
  const onSide = (right: boolean) => values.filter((_, i) => !!def.series[i].right === right).flat();
  const left = axisFor(def.left, Math.max(highest(onSide(false)), def.leftTop?.(window) ?? 0));
  const rightAxis = def.right ? axisFor(def.right, highest(onSide(true))) : null;
  // A second unit with nothing known has no axis to show.
  const right = range(onSide(true)) !== null ? rightAxis : null;
  // A series whose device came back under a new id starts a new line: a gap between them.
  const ids = def.lineId ? window.map(def.lineId) : null;
  const pointsOf = (figures: readonly (number | null)[]): Point[] => {
    const points: Point[] = [];
    figures.forEach((v, i) => {
      const age = newestSeq - window[i].seq;
      if (ids && i > 0 && ids[i] !== ids[i - 1]) points.push([age, null]);
      points.push([age, v]);
    });
    return points;
  };
  const paths = values.map((figures, i) => areaPath(pointsOf(figures), span, (def.series[i].right ? rightAxis! : left).max));
  const single = def.series.length === 1;
  let summary = graphSummary(
    def.title,
    def.series.map((series, i) => ({ name: single ? undefined : series.name, kind: series.right ? def.right! : def.left, values: values[i] })),
    span,
  );
  if (everyCpu) {
    const shares = window.map(perCpu);
    const count = Math.max(0, ...shares.map((s) => s.length));
    const lines = Array.from({ length: count }, (_, cpu) => pointsOf(shares.map((s) => s[cpu] ?? null)));
    paths.push(lines.map((points) => linePath(points, span, left.max)).join(''));
    const now = shares.length ? shares[shares.length - 1] : [];
    if (now.length) summary += `; cada procesador lógico ahora: ${now.map((v) => figureText(def.left, v)).join(', ')}`;
  }
  return {
    known: values.some((figures) => range(figures) !== null),
    left,
    right,
    paths,
    values: values.map((figures, i) =>
      figureText(def.series[i].right ? def.right! : def.left, figures.length ? figures[figures.length - 1] : null),
    ),
    summary,
  };
}
