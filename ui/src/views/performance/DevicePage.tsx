import type { ComponentChildren, JSX } from 'preact';
import { useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { invokeCommand } from '../../bridge/invokeCommand';
import { LiveText, setLiveText } from '../../components/live';
import shell from '../../shell/AppShell.module.css';
import { PROCESS_LIST_COMMAND, isProcess, pageOf, refusalText } from '../processes/processList';
import { requestProcessSelection } from '../processes/pendingSelection';
import { clockText, cursorReadout, cursorShare, leadersAt, sampleAt, secondAt, stepCursor, valuesAt } from './cursor';
import {
  DISK_KINDS,
  LEADERS_OF,
  NETWORK_KINDS,
  EngineIndex,
  deviceGraphs,
  leaderValueText,
  logicalGraph,
  memoryBar,
  sizeText,
  spaced,
  unitText,
  uptimeText,
  type Device,
  type DevicesAnswer,
} from './devices';
import { DEVICE_PAGE_ID, Sparkline, deviceTabId } from './DeviceList';
import type { GraphDef } from './graphs';
import { HistoryGraph } from './HistoryGraph';
import { known, lastSeconds, type EngineName, type HistorySample, type Leader, type LeaderKind } from './history';
import { useSelected, type HistoryStore } from './store';
import type { DevicesStore } from './useDevices';
import styles from './Performance.module.css';

export const GONE = 'El proceso ya terminó';
export const CURSOR_HINT = 'Señale un segundo de la gráfica para ver sus procesos';
const FIGURES_HINT = 'Señale un segundo de la gráfica para ver sus cifras';

interface PageProps {
  device: Device;
  store: HistoryStore;
  devices: DevicesStore;
  span: number;
}

interface CursorProps {
  def: GraphDef;
  store: HistoryStore;
  span: number;
  cursor: number | null;
  setCursor: (seq: number | null) => void;
  tall?: boolean;
  /** Beside the title (the device's model). */
  action?: ComponentChildren;
}

/**
 * A graph of the device's page with the cursor: the pointer over it, or the arrows, Home
 * and End while focused. The cursor stays on its second when the pointer leaves (to reach
 * its processes) and as new seconds come, until Escape or that second leaves the window.
 */
function CursorGraph({ def, store, span, cursor, setCursor, tall = false, action }: CursorProps) {
  const samples = store.samples;
  const newestOf = () => (samples.length ? samples[samples.length - 1].seq : null);
  const newest = newestOf();
  // The handlers read the samples when they run: the graph does not render each second.
  const plotProps: JSX.HTMLAttributes<HTMLDivElement> = {
    tabIndex: 0,
    role: 'group',
    'aria-label': `${def.title}: las flechas recorren los segundos`,
    onPointerMove: (event) => {
      const now = newestOf();
      if (now === null) return;
      const box = event.currentTarget.getBoundingClientRect();
      setCursor(secondAt(event.clientX - box.left, box.width, span, now));
    },
    onKeyDown: (event) => {
      if (event.altKey || event.ctrlKey || event.metaKey) return;
      if (event.key === 'Escape') return setCursor(null);
      const to = stepCursor(event.key, cursor, lastSeconds(samples, span));
      if (to === null) return;
      event.preventDefault();
      setCursor(to);
    },
  };
  const shown = newest !== null && sampleAt(samples, span, cursor) !== undefined;
  return (
    <HistoryGraph def={def} store={store} span={span} plotProps={plotProps} tall={tall} action={action}>
      {shown && (
        <span class={styles.cursor} style={{ left: `${cursorShare(cursor!, newest!, span) * 100}%` }} aria-hidden="true" />
      )}
    </HistoryGraph>
  );
}

interface DetailsProps {
  def: GraphDef;
  sample: HistorySample | undefined;
  kind: LeaderKind | null;
  onLeader: (leader: Leader) => void;
  status: string;
}

/** The cursor's second: its time and figures, its leading processes as buttons, and the text read out. */
function CursorDetails({ def, sample, kind, onLeader, status }: DetailsProps) {
  const leaders = leadersAt(sample, kind);
  return (
    <div class={styles.cursorDetails}>
      <p class={styles.cursorLine}>
        {sample ? (
          <>
            <strong>{clockText(sample.time)}</strong>
            {valuesAt(def, sample).map(([name, text]) => (
              <span>
                {def.series.length > 1 ? `${name} ` : ''}
                {text}
              </span>
            ))}
          </>
        ) : (
          <span class={styles.hint}>{kind ? CURSOR_HINT : FIGURES_HINT}</span>
        )}
      </p>
      {kind && sample && (
        <ul class={styles.leaders} aria-label="Procesos de ese segundo">
          {leaders.length === 0 && <li class={styles.hint}>Sin procesos medidos</li>}
          {leaders.map((leader) => (
            <li>
              <button
                type="button"
                class={styles.leader}
                title={`${leader.name} (PID ${leader.pid}): ver en Procesos`}
                onClick={() => onLeader(leader)}
              >
                <span class={styles.leaderName}>{leader.name}</span>
                <span>{leaderValueText(kind, leader.value)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      <p role="status" class={styles.leaderStatus}>
        {status}
      </p>
      <div class={shell.offscreen} aria-live="polite">
        {sample ? cursorReadout(def, sample, kind) : ''}
      </div>
    </div>
  );
}

/** A figure: its name and text; a list of texts (addresses), or a long text, takes a whole row. */
type Figure = [label: string, value: string | string[], wide?: boolean];

function Figures({ items, label }: { items: Figure[]; label: string }) {
  return (
    <dl class={styles.figures} aria-label={label}>
      {items.map(([name, value, wide]) =>
        Array.isArray(value) ? (
          <div class={styles.wide}>
            <dt>{name}</dt>
            <dd>
              {value.map((line) => (
                <span title={line}>{line}</span>
              ))}
            </dd>
          </div>
        ) : (
          <div class={wide ? styles.wide : undefined}>
            <dt>{name}</dt>
            {/* A long text is cut with its whole in the title; a figure changes alone each second. */}
            {wide ? <dd title={value}>{value}</dd> : <dd><LiveText text={value} /></dd>}
          </div>
        ),
      )}
    </dl>
  );
}

const count = (value: unknown) => {
  const figure = known(value);
  return figure === null ? 'N/A' : String(Math.round(figure));
};
// Addresses, one a line; "N/A" for none.
const lines = (values: unknown): string | string[] => {
  const texts = Array.isArray(values) ? values.filter((v): v is string => typeof v === 'string' && v !== '') : [];
  return texts.length ? texts : 'N/A';
};

/** The RAM as one bar of its parts, with each part's figure beside its colour. */
export function MemoryBar({ memory }: { memory: DevicesAnswer['memory'] }) {
  const parts = memoryBar(memory);
  return (
    <div class={styles.memoryBar}>
      <div class={styles.bar} role="img" aria-label={parts.map((p) => `${p.name} ${sizeText(p.bytes)}`).join(', ')}>
        {parts.map((part) => (
          <span style={{ width: `${(part.share * 100).toFixed(2)}%`, backgroundColor: part.colour }} />
        ))}
      </div>
      <ul class={styles.legend} aria-hidden="true">
        {parts.map((part) => (
          <li>
            <span class={styles.swatch} style={{ backgroundColor: part.colour }} />
            {part.name} {sizeText(part.bytes)}
          </li>
        ))}
      </ul>
    </div>
  );
}

// The memory figures from the devices answer, else from the newest second.
function memoryNow(devices: DevicesAnswer | null, newest: HistorySample | undefined): NonNullable<DevicesAnswer['memory']> {
  if (devices?.memory) return devices.memory;
  const m = newest?.memory;
  return {
    total: m?.total ?? null,
    used: m?.used ?? null,
    available: m?.available ?? null,
    cached: m?.cached ?? null,
    buffers: m?.buffers ?? null,
    shared: m?.shared ?? null,
    swap_total: newest?.swap?.total ?? null,
    swap_used: newest?.swap?.used ?? null,
  };
}

function deviceFigures(device: Device, devices: DevicesAnswer | null, newest: HistorySample | undefined): Figure[] {
  switch (device.kind) {
    case 'cpu': {
      const cpu = devices?.cpu;
      return [
        ['Uso', spaced('percent', known(newest?.cpu?.total))],
        ['Frecuencia', unitText(cpu?.frequency_mhz, 'MHz')],
        ['Procesos', count(cpu?.processes)],
        ['Hilos', count(cpu?.threads)],
        ['Procesadores lógicos', count(cpu?.logical)],
        ['Activo desde hace', uptimeText(cpu?.uptime)],
      ];
    }
    case 'memory': {
      const m = memoryNow(devices, newest);
      const swap = known(m.swap_total) ? `${sizeText(m.swap_used)} de ${sizeText(m.swap_total)}` : 'N/A';
      return [
        ['En uso', sizeText(m.used)],
        ['En caché', sizeText(m.cached)],
        ['Búferes', sizeText(m.buffers)],
        ['Disponible', sizeText(m.available)],
        ['Compartida', sizeText(m.shared)],
        ['Intercambio', swap],
      ];
    }
    case 'disk': {
      const info = devices?.disks?.find((d) => d?.name === device.name);
      const now = newest?.disks?.[device.name];
      const volumes = Array.isArray(info?.volumes) ? info!.volumes : [];
      return [
        ['Lectura', spaced('rate', known(now?.read))],
        ['Escritura', spaced('rate', known(now?.written))],
        ['Actividad', spaced('percent', known(now?.busy))],
        ['Modelo', typeof info?.model === 'string' && info.model ? info.model : 'N/A', true],
        ['Capacidad', sizeText(info?.size)],
        ['Tipo', (info?.kind && DISK_KINDS[info.kind]) ?? 'N/A'],
        ...(volumes.length
          ? volumes.map((v): Figure => [`Volumen ${v.mount}`, `${sizeText(v.used)} de ${sizeText(v.size)}`, true])
          : [['Volúmenes', 'N/A'] as Figure]),
      ];
    }
    case 'network': {
      const info = devices?.networks?.find((n) => n?.name === device.name);
      const now = newest?.networks?.[device.name];
      return [
        ['Recibido', spaced('rate', known(now?.received))],
        ['Enviado', spaced('rate', known(now?.sent))],
        ['Tipo', (info?.kind && NETWORK_KINDS[info.kind]) ?? 'N/A'],
        ['Velocidad', unitText(info?.speed_mbps, 'Mb/s')],
        ['MAC', typeof info?.mac === 'string' && info.mac ? info.mac : 'N/A'],
        ['IPv4', lines(info?.ipv4)],
        ['IPv6', lines(info?.ipv6)],
      ];
    }
    case 'gpu': {
      const info = devices?.gpus?.find((g) => g?.key === device.name);
      const now = newest?.gpus?.[device.name];
      const used = known(now?.memory_used);
      const total = known(info?.memory_total);
      return [
        ['Carga', spaced('percent', known(now?.usage))],
        ['Memoria', used === null ? 'N/A' : total === null ? sizeText(used) : `${sizeText(used)} de ${sizeText(total)}`],
        ['Reloj', unitText(info?.clock_mhz, 'MHz')],
        ['Temperatura', spaced('celsius', known(info?.temperature))],
        ['Consumo', unitText(info?.power_w, 'W', 1)],
        ['Ventilador', unitText(info?.fan, 'RPM')],
      ];
    }
    case 'temperature':
      return [['Procesador', spaced('celsius', known(newest?.temperature))]];
  }
}

/** Asks the host whether the process still runs (its PID with the same start). */
async function stillRuns({ pid, start_ticks }: Leader): Promise<boolean> {
  // The search matches the start of the PID, and the names and command lines holding
  // it; sorted by PID, the process itself comes before every longer PID it begins.
  const answer = await invokeCommand(PROCESS_LIST_COMMAND, {
    sort: 'pid',
    descending: false,
    filter: String(pid),
    offset: 0,
    limit: 100,
  });
  return pageOf(answer, 0).rows.some((row) => isProcess(row, { pid, start_ticks, name: '' }));
}

/** The figures of the device's page, rendered again only when one of their texts changed. */
function DeviceFigures({ device, store, devices }: { device: Device; store: HistoryStore; devices: DevicesStore }) {
  const newest = () => store.samples[store.samples.length - 1];
  const items = useSelected([store, devices], () => deviceFigures(device, devices.devices, newest()), sameFigures);
  const memory = useSelected(
    [store, devices],
    () => (device.kind === 'memory' ? memoryNow(devices.devices, newest()) : null),
    sameMemory,
  );
  return (
    <>
      {memory && <MemoryBar memory={memory} />}
      <Figures items={items} label={`Datos de ${device.label}`} />
    </>
  );
}

const sameValue = (a: string | string[], b: string | string[]) =>
  Array.isArray(a) && Array.isArray(b) ? a.length === b.length && a.every((line, i) => line === b[i]) : a === b;

function sameFigures(a: Figure[], b: Figure[]): boolean {
  return a.length === b.length && a.every(([name, value, wide], i) => name === b[i][0] && wide === b[i][2] && sameValue(value, b[i][1]));
}

function sameMemory(a: DevicesAnswer['memory'] | null, b: DevicesAnswer['memory'] | null): boolean {
  if (!a || !b) return a === b;
  const keys = Object.keys(a) as (keyof NonNullable<DevicesAnswer['memory']>)[];
  return keys.length === Object.keys(b).length && keys.every((key) => a[key] === b[key]);
}

/** Each logical processor's small graph and figure; a second sets the figures that changed. */
function LogicalList({ store, span }: { store: HistoryStore; span: number }) {
  const count = useSelected([store], () => {
    const shares = store.samples[store.samples.length - 1]?.cpu?.per_cpu;
    return Array.isArray(shares) ? shares.length : 0;
  });
  const boxes = useRef<(HTMLSpanElement | null)[]>([]);
  const text = (cpu: number, shares: unknown) =>
    `${cpu}: ${spaced('percent', Array.isArray(shares) ? known(shares[cpu]) : null)}`;
  useLayoutEffect(() => {
    const update = () => {
      const shares = store.samples[store.samples.length - 1]?.cpu?.per_cpu;
      boxes.current.forEach((box, cpu) => box && setLiveText(box, text(cpu, shares)));
    };
    update();
    return store.listen(update);
  });
  if (count === 0) return null;
  const shares = store.samples[store.samples.length - 1]?.cpu?.per_cpu;
  return (
    <ul class={styles.logical} aria-label="Cada procesador lógico">
      {Array.from({ length: count }, (_, cpu) => (
        <li title={`CPU ${cpu}`}>
          <Sparkline def={logicalGraph(cpu)} store={store} span={span} />
          <LiveText text={text(cpu, shares)} boxRef={(box) => (boxes.current[cpu] = box)} />
        </li>
      ))}
    </ul>
  );
}

/** The selected device's page: its large graph with the cursor, its figures, and the leading processes of the cursor's second. */
export function DevicePage({ device, store, devices, span }: PageProps) {
  const [cursor, setCursor] = useState<number | null>(null);
  const [status, setStatus] = useState('');
  const engineIndex = useMemo(() => (device.kind === 'gpu' ? new EngineIndex(device.name) : null), [device]);
  const engines = useSelected([store], () => engineIndex?.engines(store.samples) ?? NO_ENGINES);
  const graphs = deviceGraphs(device, engines);
  // The cursor's line moves left as seconds come: the page follows each second only while it shows.
  useSelected([store], () => (cursor === null ? null : store.samples[store.samples.length - 1]?.seq));
  const kind = LEADERS_OF[device.kind];
  const samples = store.samples;
  const sample = sampleAt(samples, span, cursor);
  const onLeader = (leader: Leader) => {
    setStatus('');
    stillRuns(leader).then(
      (runs) => (runs ? requestProcessSelection(leader) : setStatus(GONE)),
      (error: unknown) => setStatus(refusalText(error)),
    );
  };
  const cursorProps = { store, span, cursor, setCursor };
  const subtitle = useSelected([devices], () =>
    device.kind === 'cpu'
      ? devices.devices?.cpu?.name
      : device.kind === 'disk'
        ? devices.devices?.disks?.find((d) => d?.name === device.name)?.model
        : undefined,
  );
  return (
    <div id={DEVICE_PAGE_ID} class={styles.devicePage} role="tabpanel" aria-labelledby={deviceTabId(device)}>
      <CursorGraph
        def={graphs.main}
        tall
        {...cursorProps}
        action={
          typeof subtitle === 'string' &&
          subtitle && (
            <p class={styles.subtitle} title={subtitle}>
              {subtitle}
            </p>
          )
        }
      />
      <CursorDetails def={graphs.main} sample={sample} kind={kind} onLeader={onLeader} status={status} />
      <DeviceFigures device={device} store={store} devices={devices} />
      {graphs.more.map((def) => (
        <CursorGraph def={def} {...cursorProps} />
      ))}
      {device.kind === 'cpu' && <LogicalList store={store} span={span} />}
    </div>
  );
}

const NO_ENGINES: readonly EngineName[] = [];
