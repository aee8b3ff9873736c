import { useCpuFeed } from '../feeds/CpuFeed';
import { TOP_PROCESSES_COMMAND, TOP_PROCESSES_LOG, useBeatFeed, type BeatFeedCall } from '../feeds/BeatFeed';
import { FRAME_MS } from '../feeds/beat';
import type { ProcessSummary } from '../feeds/records';
import shell from '../shell/AppShell.module.css';
import { TABLE_ROWS, processorFigures, summaryRows } from './monitor/figures';
import { GraphicsPanel } from './monitor/GraphicsPanel';
import { ProcessorPanel } from './monitor/ProcessorPanel';
import { ProcessTable } from './monitor/ProcessTable';
import styles from './MonitorView.module.css';

// Only the rows the table shows cross from the host, not every process's command line
// and environment: the answer stays small however many processes the machine runs.
const TOP: BeatFeedCall = { command: TOP_PROCESSES_COMMAND, args: { count: TABLE_ROWS }, log: TOP_PROCESSES_LOG };
// Its byte counts cover the host's last second of reading.
const topRows = (top: ProcessSummary[] | undefined) => summaryRows(top, FRAME_MS);

/**
 * The monitoring view: processor load and the top processes once a second, on the page's
 * beat with the panels' readings, so one second's changes render together. Its state is the
 * derived figures only, so it renders when what it shows changes.
 */
export function MonitorView() {
  const [load, clockMhz] = useCpuFeed(processorFigures);
  const rows = useBeatFeed(TOP, topRows);
  return (
    <div class={shell.info}>
      <h2>Especificaciones del sistema</h2>
      <div class={styles.content}>
        <ProcessorPanel load={load} clockMhz={clockMhz} />
        <GraphicsPanel />
      </div>
      <ProcessTable rows={rows} />
    </div>
  );
}
