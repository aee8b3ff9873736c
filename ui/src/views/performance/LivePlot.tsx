import { useLayoutEffect, useRef } from 'preact/hooks';
import { changeAlone } from '../../components/live';
import { PLOT_HEIGHT, PLOT_WIDTH } from './path';
import styles from './Performance.module.css';

export interface PlotLine {
  colour: string;
  /** Filled below the line (a series) or a bare line (every logical processor). */
  filled: boolean;
}

interface LivePlotProps {
  /** What a screen reader reads for the drawing. */
  label: string;
  lines: PlotLine[];
  /** The path of each line, in the plot's own box (path.ts). */
  paths: string[];
  /** Where the grid lines run: shares of the height from the bottom. */
  grid: number[];
}

/**
 * The drawing of a graph. Its paths change every second: they are set here, not rendered,
 * all in one change of this SVG root, laid out apart from the page's other figures
 * (changeAlone), so the second repaints this plot and not the view around it.
 */
export function LivePlot({ label, lines, paths, grid }: LivePlotProps) {
  const svgRef = useRef<SVGSVGElement>(null);
  useLayoutEffect(() => {
    const svg = svgRef.current;
    if (!svg) return;
    const elements = svg.querySelectorAll('path');
    const changed = paths.some((d, i) => elements[i]?.getAttribute('d') !== d);
    if (!changed) return;
    changeAlone(svg, () =>
      paths.forEach((d, i) => {
        if (elements[i] && elements[i].getAttribute('d') !== d) elements[i].setAttribute('d', d);
      }),
    );
  }, [paths.join('\n'), lines.length]);
  return (
    <svg
      ref={svgRef}
      class={styles.plot}
      viewBox={`0 0 ${PLOT_WIDTH} ${PLOT_HEIGHT}`}
      preserveAspectRatio="none"
      role="img"
      aria-label={label}
    >
      {grid.map((share) => (
        <line
          class={styles.gridLine}
          x1={0}
          x2={PLOT_WIDTH}
          y1={PLOT_HEIGHT * (1 - share)}
          y2={PLOT_HEIGHT * (1 - share)}
          vector-effect="non-scaling-stroke"
        />
      ))}
      {lines.map(({ colour, filled }) => (
        <path
          class={filled ? styles.area : styles.line}
          stroke={colour}
          fill={filled ? colour : 'none'}
          vector-effect="non-scaling-stroke"
        />
      ))}
    </svg>
  );
}
