import { memo } from 'preact/compat';
import { LiveText } from '../../components/live';
import type { ProcessRow } from './figures';
import styles from '../MonitorView.module.css';

const FIRST_COLUMN = { textAlign: 'left', padding: '0 1rem' } as const;

interface ProcessTableProps {
  rows: ProcessRow[];
}

// The figures change each second and are laid out alone (LiveText); a name
// changes only when the processes do. A row keeps to one line: a name too long for
// its track ends in "…", the whole of it in the cell's title.
//
// Every header cell states its role: asked for the role name of a header cell that only
// has it implicitly, WebKit's accessibility bridge (2.50) kills the web process, and a
// screen reader asks for it. A scope or a label on the cell does not help; the explicit
// role does, and keeps the cell a header.
function ProcessTableImpl({ rows }: ProcessTableProps) {
  return (
    <div class={styles.box}>
      <table class={styles.table} aria-label="Procesos principales">
        <thead>
          <tr>
            <th role="columnheader" style={FIRST_COLUMN}>
              Procesos principales
            </th>
            <th role="columnheader">CPU</th>
            <th role="columnheader">GPU</th>
            <th role="columnheader">RAM</th>
            <th role="columnheader">Descarga</th>
            <th role="columnheader">Carga</th>
          </tr>
        </thead>
        <tbody>
          {rows.map(([name, ...figures]) => (
            <tr>
              <td class={styles.name} style={FIRST_COLUMN} title={name}>
                {name}
              </td>
              {figures.map((figure) => (
                <td>
                  <LiveText text={figure} />
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

/** The processes holding the most memory, one row each. */
export const ProcessTable = memo(ProcessTableImpl);
