import { memo } from 'preact/compat';
import type { ProcessRow } from './figures';
import styles from '../MonitorView.module.css';

const FIRST_COLUMN = { textAlign: 'left', padding: '0 1rem' } as const;

interface ProcessTableProps {
  rows: ProcessRow[];
}

function ProcessTableImpl({ rows }: ProcessTableProps) {
  return (
    <div class={styles.box}>
      <table class={styles.table}>
        <thead>
          <tr>
            <th style={FIRST_COLUMN}>Procesos principales</th>
            <th>CPU</th>
            <th>GPU</th>
            <th>RAM</th>
            <th>Descarga</th>
            <th>Carga</th>
          </tr>
        </thead>
        <tbody>
          {rows.map(([name, cpu, gpu, ram, write, read]) => (
            <tr>
              <td style={FIRST_COLUMN}>{name}</td>
              <td>{cpu}</td>
              <td>{gpu}</td>
              <td>{ram}</td>
              <td>{write}</td>
              <td>{read}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

/** The processes holding the most memory, one row each. */
export const ProcessTable = memo(ProcessTableImpl);
