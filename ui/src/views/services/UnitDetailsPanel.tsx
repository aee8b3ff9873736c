import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { joinBeat } from '../../feeds/beat';
import { NOT_AVAILABLE } from '../monitor/figures';
import { requestProcessSelection } from '../processes/pendingSelection';
import { hostText } from '../processes/processList';
import {
  JOURNAL_LINES,
  UNIT_DETAILS_COMMAND,
  UNIT_DETAILS_LOG,
  journalLevel,
  journalLineText,
  sinceText,
  startupText,
  unitDetailsOf,
  type Scope,
  type UnitDetails,
} from './units';
import styles from './UnitDetailsPanel.module.css';

interface UnitDetailsPanelProps {
  scope: Scope;
  unit: string;
}

type Shown = { details: UnitDetails; failure: null } | { details: UnitDetails | null; failure: string } | null;

// One line of the fields: shortened with an ellipsis, whole in its title.
function Field({ label, value }: { label: string; value: string }) {
  return (
    <>
      <dt>{label}</dt>
      <dd title={value}>{value}</dd>
    </>
  );
}

/**
 * What the host tells about one unit, asked on the page's beat while shown: its main
 * process (a link that selects it in "Procesos"), since when it is in its state, its file,
 * whether it starts with the machine and its last journal lines.
 */
export function UnitDetailsPanel({ scope, unit }: UnitDetailsPanelProps) {
  const [shown, setShown] = useState<Shown>(null);
  const heard = useRef('');
  useEffect(() => {
    heard.current = '';
    setShown(null);
    // The same answer as a second ago changes nothing.
    const offer = (text: string, next: () => Shown) => {
      if (heard.current === text) return;
      heard.current = text;
      setShown(next());
    };
    return joinBeat({
      command: UNIT_DETAILS_COMMAND,
      args: { scope, unit, lines: JOURNAL_LINES },
      log: UNIT_DETAILS_LOG,
      onAnswer: (answer) =>
        offer(JSON.stringify(answer), () => {
          // The manager went away since the list was shown: the host's reason.
          const { available, reason } = (answer ?? {}) as { available?: unknown; reason?: unknown };
          if (available === false) return { details: null, failure: typeof reason === 'string' ? reason : 'No hay servicios que mostrar' };
          const details = unitDetailsOf(answer);
          return details ? { details, failure: null } : { details: null, failure: 'Respuesta no válida del equipo' };
        }),
      onFailure: (error) =>
        offer(`error${JSON.stringify(error)}`, () => ({
          details: null,
          failure: hostText(error) ?? `No se pudieron leer los detalles de «${unit}»`,
        })),
    });
  }, [scope, unit]);

  const details = shown?.details ?? null;
  const title = details?.description ? `${unit}: ${details.description}` : unit;
  return (
    <section class={styles.panel} aria-label={`Detalles de ${unit}`}>
      <h3 class={styles.title} title={title}>
        {title}
      </h3>
      {shown === null && <p class={styles.wait}>Leyendo…</p>}
      {shown?.failure && (
        <p role="alert" class={styles.failure} title={shown.failure}>
          {shown.failure}
        </p>
      )}
      {details && (
        <>
          <dl class={styles.fields}>
            <dt>PID principal</dt>
            <dd>
              <MainPid details={details} />
            </dd>
            <Field label="En este estado desde" value={sinceText(details.since)} />
            <Field label="Archivo de la unidad" value={details.unit_file || NOT_AVAILABLE} />
            <Field label="Al arrancar" value={startupText(details.unit_file_state)} />
          </dl>
          <Journal details={details} />
        </>
      )}
    </section>
  );
}

// A link when the process can be named for "Procesos" (its PID with its start); the bare
// PID when its start could not be read; N/A without a main process.
function MainPid({ details }: { details: UnitDetails }) {
  const { main_pid: pid, main_start_ticks: start } = details;
  if (typeof pid !== 'number' || pid <= 0) return <>{NOT_AVAILABLE}</>;
  if (typeof start !== 'number') return <>{pid}</>;
  return (
    <button
      type="button"
      class={styles.link}
      title={`Ver el proceso ${pid} en «Procesos»`}
      onClick={() => requestProcessSelection({ pid, start_ticks: start })}
    >
      {pid}
    </button>
  );
}

// The journal's last lines, oldest first, kept scrolled to the newest while it is there:
// a person who scrolled up to read stays where they are.
function Journal({ details }: { details: UnitDetails }) {
  const box = useRef<HTMLDivElement>(null);
  const atEnd = useRef(true);
  const { journal, journal_error: failure } = details;
  useLayoutEffect(() => {
    const element = box.current;
    if (element && atEnd.current) element.scrollTop = element.scrollHeight;
  }, [journal]);
  const onScroll = () => {
    const element = box.current;
    if (element) atEnd.current = element.scrollTop + element.clientHeight >= element.scrollHeight - 4;
  };
  return (
    <div class={styles.journal}>
      <h4 class={styles.label}>Registro</h4>
      <div ref={box} class={styles.lines} tabIndex={0} role="log" aria-label="Registro" onScroll={onScroll}>
        {typeof failure === 'string' && failure !== '' && (
          <div role="alert" class={styles.error}>
            {failure}
          </div>
        )}
        {journal.length === 0 && !failure && <div class={styles.none}>Sin líneas en el registro</div>}
        {journal.map((line) => {
          const level = journalLevel(line.priority);
          return <div class={level ? styles[level] : undefined}>{journalLineText(line)}</div>;
        })}
      </div>
    </div>
  );
}
