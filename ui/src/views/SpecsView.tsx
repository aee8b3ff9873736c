import { memo } from 'preact/compat';
import type { SystemReport } from '../feeds/records';
import { useBoardNameFeed } from '../feeds/BoardNameFeed';
import { useGpuFeed } from '../feeds/GpuFeed';
import { useMemoryTotalFeed } from '../feeds/MemoryTotalFeed';
import { useSnapshotFeed } from '../feeds/SnapshotFeed';
import { useStorageTotalFeed } from '../feeds/StorageTotalFeed';
import { capitalizeFirst } from '../lib/text';
import shell from '../shell/AppShell.module.css';

/** The processor's brand and the system's name; both empty while unknown. */
export function snapshotFacts(sys: SystemReport | undefined): [brand: string, name: string] {
  return [sys?.cpus?.[0]?.brand ?? '', sys?.name ?? ''];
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
export function boardText(board: string | null | undefined, systemName: string): string {
  if (board === undefined) return '';
  return board ?? systemName;
}

/** The specifications view: five facts about the machine. */
export function SpecsView() {
  const memory = useMemoryTotalFeed();
  const storage = useStorageTotalFeed();
  const gpu = useGpuFeed();
  const board = useBoardNameFeed();
  const [brand, name] = useSnapshotFeed(snapshotFacts);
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
