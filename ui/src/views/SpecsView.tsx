import { memo } from 'preact/compat';
import type { ProcessorReport } from '../feeds/records';
import { useBoardNameFeed } from '../feeds/BoardNameFeed';
import { CPU_COMMAND, CPU_LOG } from '../feeds/CpuFeed';
import { useGpuModelFeed } from '../feeds/GpuModelFeed';
import { useMemoryTotalFeed } from '../feeds/MemoryTotalFeed';
import { useBeatFeed, type BeatFeedCall } from '../feeds/BeatFeed';
import { useStorageTotalFeed } from '../feeds/StorageTotalFeed';
import { capitalizeFirst } from '../lib/text';
import shell from '../shell/AppShell.module.css';

export const NAME_COMMAND = 'plugin:system-info|name';
export const NAME_LOG = 'Error fetching the system name:';
// The view shows two texts of the snapshot; it asks for those two alone, each once a
// second as it would ask for the whole snapshot, and no process list crosses for them.
const BRAND_FEED: BeatFeedCall = { command: CPU_COMMAND, log: CPU_LOG };
const NAME_FEED: BeatFeedCall = { command: NAME_COMMAND, log: NAME_LOG };

/** The processor's brand; empty while unknown. */
export function brandOf(cpu: ProcessorReport | undefined): string {
  return cpu?.cpus?.[0]?.brand ?? '';
}

/** The system's name; empty while unknown or when the host has none. */
export function nameOf(name: string | null | undefined): string {
  return typeof name === 'string' ? name : '';
}

const Fact = memo(function Fact({ title, text }: { title: string; text: string }) {
  return (
    <div class={shell.box}>
      <h3>{title}</h3>
      <p>{text}</p>
    </div>
  );
});

/**
 * The "Placa Base" text: the board the host names; where it names none, the system's
 * name (virtual machines and boards without firmware tables); nothing while it is asked.
 */
function boardText(board: string | null | undefined, systemName: string): string {
  if (board === undefined) return '';
  return board ?? systemName;
}

/** The specifications view: five facts about the machine. */
export function SpecsView() {
  const memory = useMemoryTotalFeed();
  const storage = useStorageTotalFeed();
  const gpu = useGpuModelFeed();
  const board = useBoardNameFeed();
  const brand = useBeatFeed(BRAND_FEED, brandOf);
  const name = useBeatFeed(NAME_FEED, nameOf);
  return (
    <div class={shell.info}>
      <h2>Especificaciones del sistema</h2>
      <Fact title="Procesador" text={brand} />
      <Fact title="Tarjeta Grafica" text={capitalizeFirst(gpu ?? '')} />
      <Fact title="Placa Base" text={boardText(board, name)} />
      <Fact title="Memoria RAM" text={`${memory}GB`} />
      <Fact title="Almacenamiento" text={`${storage}GB`} />
    </div>
  );
}
