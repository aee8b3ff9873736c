import { useState } from 'preact/hooks';
import shell from '../shell/AppShell.module.css';
import { GRAPHS, PROCESSOR } from './performance/graphs';
import { CPU_LINE, HistoryGraph } from './performance/HistoryGraph';
import { useHistoryStore } from './performance/store';
import { Toggle } from './performance/Toggle';
import styles from './performance/Performance.module.css';

/** The windows the view can show, in seconds, with their switches' texts. */
const SPANS: [seconds: number, text: string][] = [
  [60, '1 min'],
  [600, '10 min'],
];

/**
 * The performance view: the last minute (or ten) of the machine, from the history the
 * host keeps. It opens full with what the host has and then takes each new second; each
 * graph renders for itself, so a new second leaves the view around them alone.
 */
export function PerformanceView() {
  const store = useHistoryStore();
  const [span, setSpan] = useState(60);
  const [everyCpu, setEveryCpu] = useState(false);
  const cpuSwitch = (
    <Toggle pressed={everyCpu} onPress={() => setEveryCpu(!everyCpu)}>
      <span class={styles.lineSwatch} style={{ backgroundColor: CPU_LINE.colour }} aria-hidden="true" />
      Cada CPU
    </Toggle>
  );
  return (
    <div class={shell.info}>
      <div class={styles.top}>
        <h2>Rendimiento</h2>
        <div class={styles.spans} role="group" aria-label="Intervalo mostrado">
          {SPANS.map(([seconds, text]) => (
            <Toggle pressed={span === seconds} onPress={() => setSpan(seconds)}>
              {text}
            </Toggle>
          ))}
        </div>
      </div>
      <div class={styles.graphs}>
        {GRAPHS.map((def) =>
          def === PROCESSOR ? (
            <HistoryGraph def={def} store={store} span={span} everyCpu={everyCpu} action={cpuSwitch} />
          ) : (
            <HistoryGraph def={def} store={store} span={span} />
          ),
        )}
      </div>
    </div>
  );
}
