import type { JSX } from 'preact';
import { memo } from 'preact/compat';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { LiveText, setLiveText } from '../../components/live';
import { tabStep } from '../../shell/keyboard';
import { GPU_LABEL, deviceGraphs, sizeText, spaced, type Device } from './devices';
import type { GraphDef } from './graphs';
import { known, type HistorySample } from './history';
import { LivePlot, drawPlot, useGraphModel } from './LivePlot';
import { GIB } from './scale';
import type { HistoryStore } from './store';
import styles from './Performance.module.css';

/** The id of a device's tab, for its page's `aria-labelledby`. */
export const deviceTabId = (device: Device) => `device-tab-${device.key.replace(/[^A-Za-z0-9_-]/g, '_')}`;
export const DEVICE_PAGE_ID = 'device-page';

interface SparklineProps {
  def: GraphDef;
  store: HistoryStore;
  span: number;
}

function SparklineImpl({ def, store, span }: SparklineProps) {
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const model = useGraphModel(def, store, span, false, (m) => drawPlot(canvas.current, m, false));
  return (
    <span class={styles.spark} aria-hidden="true">
      <LivePlot model={model} labelled={false} grid={false} canvasRef={canvas} />
    </span>
  );
}

/** A small graph of one figure: the device list's, and each logical processor's. */
export const Sparkline = memo(SparklineImpl);

const gigabytes = (bytes: number | null) => (bytes === null ? null : (bytes / GIB).toFixed(1));

/** A device's figure now, as its tab shows it and as it is read. */
export function tabFigure(device: Device, sample: HistorySample | undefined): { text: string; read: string } {
  const same = (text: string) => ({ text, read: text });
  switch (device.kind) {
    case 'cpu':
      return same(spaced('percent', known(sample?.cpu?.total)));
    case 'memory': {
      const used = gigabytes(known(sample?.memory?.used));
      const total = gigabytes(known(sample?.memory?.total));
      if (used === null) return same('N/A');
      return total === null ? same(sizeText(known(sample?.memory?.used))) : same(`${used} / ${total} GB`);
    }
    case 'disk':
      return same(spaced('percent', known(sample?.disks?.[device.name]?.busy)));
    case 'network': {
      const entry = sample?.networks?.[device.name];
      const received = spaced('rate', known(entry?.received));
      const sent = spaced('rate', known(entry?.sent));
      // One unit for both where they share it: "↓320 ↑26 KB/s".
      const [r, ru] = received.split(' ');
      const [s, su] = sent.split(' ');
      const text = ru && ru === su ? `↓${r} ↑${s} ${su}` : `↓${received} ↑${sent}`;
      return { text, read: `recibido ${received}, enviado ${sent}` };
    }
    case 'gpu':
      return same(spaced('percent', known(sample?.gpus?.[device.name]?.usage)));
    case 'temperature':
      return same(spaced('celsius', known(sample?.temperature)));
  }
}

interface DeviceListProps {
  devices: Device[];
  selected: string;
  onSelect: (key: string) => void;
  store: HistoryStore;
  span: number;
}

/**
 * The devices as a column of tabs, each its name, its figure now and a small graph. Tab
 * reaches the selected one; the arrows, Home and End move and select.
 */
export function DeviceList({ devices, selected, onSelect, store, span }: DeviceListProps) {
  const list = useRef<HTMLDivElement>(null);
  const samples = store.samples;
  const newest = samples[samples.length - 1];
  // Each second sets the tabs' figures and what they read, where they changed; the list
  // renders only when its devices or the selection do.
  const figures = useRef<(HTMLSpanElement | null)[]>([]);
  useLayoutEffect(() => {
    const update = () => {
      const now = store.samples[store.samples.length - 1];
      const tabs = list.current?.querySelectorAll<HTMLElement>('[role=tab]');
      devices.forEach((device, i) => {
        const figure = tabFigure(device, now);
        const box = figures.current[i];
        if (box) setLiveText(box, figure.text);
        const label = `${device.label}: ${figure.read}`;
        const tab = tabs?.[i];
        if (tab && tab.getAttribute('aria-label') !== label) tab.setAttribute('aria-label', label);
      });
    };
    update();
    return store.listen(update);
  });
  const onKeyDown = (event: JSX.TargetedKeyboardEvent<HTMLButtonElement>, index: number) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const to = tabStep(event.key, index, devices.length);
    if (to === null) return;
    event.preventDefault();
    onSelect(devices[to].key);
    list.current?.querySelector<HTMLElement>(`#${deviceTabId(devices[to])}`)?.focus();
  };
  return (
    <div class={styles.deviceList} ref={list} role="tablist" aria-orientation="vertical" aria-label="Dispositivos">
      {devices.map((device, index) => {
        const isSelected = device.key === selected;
        const figure = tabFigure(device, newest);
        return (
          <button
            type="button"
            key={device.key}
            id={deviceTabId(device)}
            class={styles.deviceTab}
            role="tab"
            aria-selected={isSelected}
            aria-controls={isSelected ? DEVICE_PAGE_ID : undefined}
            aria-label={`${device.label}: ${figure.read}`}
            tabIndex={isSelected ? 0 : -1}
            title={device.label}
            onClick={() => onSelect(device.key)}
            onKeyDown={(event) => onKeyDown(event, index)}
          >
            <span class={styles.tabLabel}>{device.kind === 'gpu' ? GPU_LABEL : device.label}</span>
            {device.kind === 'gpu' && <span class={styles.tabName}>{device.label.slice(GPU_LABEL.length + 1)}</span>}
            <span class={styles.tabFigure}>
              <LiveText text={figure.text} boxRef={(box) => (figures.current[index] = box)} />
            </span>
            <Sparkline def={deviceGraphs(device).spark} store={store} span={span} />
          </button>
        );
      })}
    </div>
  );
}
