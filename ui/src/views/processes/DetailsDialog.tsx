import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { startCommand } from '../../bridge/invokeCommand';
import { joinBeat } from '../../feeds/beat';
import { NOT_AVAILABLE } from '../monitor/figures';
import { detailFields, detailsOf, fileKindText, type OpenFile, type ProcessDetails } from './details';
import { PROCESS_DETAILS_COMMAND, refusalText, type Chosen } from './processList';
import { modalHandlers } from './modal';
import modal from './modal.module.css';
import view from '../ProcessesView.module.css';
import styles from './DetailsDialog.module.css';

export const DETAILS_TITLE_ID = 'process-details-title';
export const PROCESS_DETAILS_LOG = 'Error fetching the details of a process:';

interface DetailsDialogProps {
  process: Chosen;
  onClose: () => void;
  /** The parent's link: the dialog closes and the list chooses that process. */
  onParent: (parent: { pid: number; name: string }) => void;
}

interface Files {
  /** Null when the host could not read the list. */
  list: OpenFile[] | null;
  more: number;
}

export const FILES_UNREADABLE = 'No se pueden leer los archivos abiertos de este proceso';

/**
 * Everything the host tells about one process, asked again each second while shown; the
 * open files only when asked for (a long list, read once per press). Modal like the stop
 * question: Tab goes round its controls, Escape closes it.
 */
export function DetailsDialog({ process, onClose, onParent }: DetailsDialogProps) {
  const box = useRef<HTMLDivElement>(null);
  const close = useRef<HTMLButtonElement>(null);
  const [details, setDetails] = useState<ProcessDetails | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [files, setFiles] = useState<Files | null>(null);
  const [filesFailure, setFilesFailure] = useState<string | null>(null);
  const identity = { pid: process.pid, start_ticks: process.start_ticks };

  useLayoutEffect(() => close.current?.focus(), []);

  // On the page's beat (at most once a second, nothing while the window is hidden) until
  // the host says the process has gone.
  useEffect(() => {
    if (failure !== null) return;
    return joinBeat({
      command: PROCESS_DETAILS_COMMAND,
      args: identity,
      log: PROCESS_DETAILS_LOG,
      onAnswer: (answer) => {
        const next = detailsOf(answer);
        if (next) setDetails(next);
      },
      onFailure: (error) => setFailure(refusalText(error)),
    });
  }, [failure]);

  const askFiles = () => {
    setFilesFailure(null);
    startCommand(PROCESS_DETAILS_COMMAND, { ...identity, files: true }).answer.then(
      (answer) => {
        const next = detailsOf(answer);
        if (!next) return;
        setDetails(next);
        setFiles({ list: Array.isArray(next.files) ? next.files : null, more: typeof next.files_more === 'number' ? next.files_more : 0 });
      },
      (error: unknown) => setFilesFailure(refusalText(error)),
    );
  };

  const { onKeyDown, onFocusOut } = modalHandlers(box, close, onClose);

  const name = details?.name ?? process.name;
  const title = `Detalles de ${name}`;
  return (
    <div class={modal.backdrop} onMouseDown={(event) => event.target === event.currentTarget && event.preventDefault()}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby={DETAILS_TITLE_ID}
        class={styles.dialog}
        onKeyDown={onKeyDown}
        onFocusOut={onFocusOut}
      >
        <h3 id={DETAILS_TITLE_ID} class={styles.title} title={title}>
          {title}
        </h3>
        <div class={styles.body} tabIndex={-1}>
          {failure !== null && (
            <div role="alert" class={styles.failure}>
              {failure}
            </div>
          )}
          {details === null && failure === null && <div class={styles.wait}>Leyendo…</div>}
          {details && (
            <>
              <dl class={styles.command}>
                <dt>Línea de órdenes</dt>
                <dd class={styles.cmd}>{details.cmd || NOT_AVAILABLE}</dd>
              </dl>
              <dl class={styles.fields}>
                <dt>PID</dt>
                <dd>{details.pid}</dd>
                <dt>Proceso padre</dt>
                <dd>
                  {details.parent ? (
                    <button type="button" class={styles.link} onClick={() => onParent(details.parent!)}>
                      {`${details.parent.name} (PID ${details.parent.pid})`}
                    </button>
                  ) : (
                    NOT_AVAILABLE
                  )}
                </dd>
                {detailFields(details).map(([label, value]) => (
                  <>
                    <dt>{label}</dt>
                    <dd>{value}</dd>
                  </>
                ))}
              </dl>
              <div class={styles.files}>
                <button type="button" class={view.button} onClick={askFiles}>
                  Ver archivos abiertos
                </button>
                {filesFailure !== null && (
                  <span role="alert" class={styles.failure}>
                    {filesFailure}
                  </span>
                )}
              </div>
              {files && <FileList files={files} />}
            </>
          )}
        </div>
        <div class={styles.actions}>
          <button ref={close} type="button" class={view.button} onClick={onClose}>
            Cerrar
          </button>
        </div>
      </div>
    </div>
  );
}

function FileList({ files }: { files: Files }) {
  if (files.list === null) return <div class={styles.wait}>{FILES_UNREADABLE}</div>;
  if (files.list.length === 0) return <div class={styles.wait}>Ningún archivo abierto</div>;
  return (
    <>
      <table class={styles.fileTable} aria-label="Archivos abiertos">
        <thead>
          <tr>
            <th scope="col">Descriptor</th>
            <th scope="col">Tipo</th>
            <th scope="col">Destino</th>
          </tr>
        </thead>
        <tbody>
          {files.list.map((file) => (
            <tr>
              <td>{file.fd}</td>
              <td>{fileKindText(file.kind)}</td>
              <td title={file.target}>{file.target}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {files.more > 0 && <div class={styles.wait}>{`y ${files.more} más`}</div>}
    </>
  );
}
