import { useMemo, useState } from 'preact/hooks';
import shell from '../shell/AppShell.module.css';
import { DeviceIndex } from './performance/devices';
import { DeviceList } from './performance/DeviceList';
import { DevicePage } from './performance/DevicePage';
import { useHistoryStore, useSelected } from './performance/store';
import { Toggle } from './performance/Toggle';
import { useDevices } from './performance/useDevices';
import styles from './performance/Performance.module.css';

/** The windows the view can show, in seconds, with their switches' texts. */
const SPANS: [seconds: number, text: string][] = [
  [60, '1 min'],
  [600, '10 min'],
];

/**
 * The performance view: the machine's devices as a list, each with its figure now and a
 * small graph of the last minute (or ten), and the selected one's page: its large graph
 * with a cursor over the seconds, its figures and the processes that led each second.
 * It opens full with the history the host kept and then takes each new second, which
 * its graphs and figures take for themselves: the view renders again only when the
 * devices change.
 */
export function PerformanceView() {
  const store = useHistoryStore();
  const devices = useDevices();
  const index = useMemo(() => new DeviceIndex(), []);
  const list = useSelected([store, devices], () => index.list(store.samples, devices.devices));
  const [span, setSpan] = useState(60);
  const [selected, setSelected] = useState('cpu');
  // A device that has left the list gives its place back to the processor.
  const device = list.find((d) => d.key === selected) ?? list[0];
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
      <div class={styles.devices}>
        <DeviceList devices={list} selected={device.key} onSelect={setSelected} store={store} span={span} />
        <DevicePage key={device.key} device={device} store={store} devices={devices} span={span} />
      </div>
    </div>
  );
}
