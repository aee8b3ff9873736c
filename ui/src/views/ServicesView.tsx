import { useCallback, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { invokeCommand } from '../bridge/invokeCommand';
import { useLatest } from '../feeds/settled';
import shell from '../shell/AppShell.module.css';
import { tabStep } from '../shell/keyboard';
import { useDebounced, useThrottled } from './processes/pace';
import { WINDOW_ROWS, type RowWindow } from './processes/processList';
import { QuestionDialog } from './processes/QuestionDialog';
import { UnitDetailsPanel } from './services/UnitDetailsPanel';
import { UnitGrid } from './services/UnitGrid';
import {
  ACTIONS,
  DEFAULT_SORT,
  SCOPES,
  STOP_EXPLANATION,
  UNIT_ACTION_COMMAND,
  actionDoneText,
  actionRefusalText,
  countText,
  failedToggleText,
  nextSort,
  stopQuestionText,
  type Action,
  type Scope,
  type SortKey,
  type UnitRow,
} from './services/units';
import { useUnitList } from './services/useUnitList';
import view from './ProcessesView.module.css';
import styles from './ServicesView.module.css';

export const NO_MATCH = 'Ninguna unidad coincide';
export const NO_UNITS = 'No hay unidades';
/** Typing pauses this long before the search is sent (as in "Procesos"). */
export const FILTER_PAUSE_MS = 150;
/** A scroll asks for a new window at most this often. */
export const WINDOW_PAUSE_MS = 120;

const SCOPE_PANEL_ID = 'services-scope-panel';
const scopeTabId = (scope: Scope) => `services-tab-${scope}`;

/** An action on its way: its button says so and waits for the host. */
const runningKey = (scope: Scope, unit: string, action: Action) => `${scope}\u0000${unit}\u0000${action}`;

/**
 * The units of systemd's system manager and of the user's own, sorted and searched by the
 * host, which answers only the window of rows around the scroll position. A chosen unit
 * shows its details below the list, and can be started, stopped (after a question),
 * restarted, enabled or disabled; systemd decides whether it may. Without a manager the
 * view says so in one line.
 */
export function ServicesView() {
  const [scope, setScope] = useState<Scope>('system');
  const [sort, setSort] = useState(DEFAULT_SORT);
  const [typed, setTyped] = useState('');
  const filter = useDebounced(typed, FILTER_PAUSE_MS);
  const [failed, setFailed] = useState(false);
  const [wanted, setWanted] = useState<RowWindow>({ offset: 0, rows: WINDOW_ROWS });
  const rows = useThrottled(wanted, WINDOW_PAUSE_MS);
  const page = useUnitList({ scope, sort, filter, failed, ...rows });
  // The chosen unit is its name in its tab; another tab starts with none.
  const [chosen, setChosen] = useState<{ scope: Scope; unit: string } | null>(null);
  const unit = chosen?.scope === scope ? chosen.unit : null;
  const [question, setQuestion] = useState<string | null>(null);
  const [running, setRunning] = useState<readonly string[]>([]);
  const [status, setStatus] = useState('');
  const [refusal, setRefusal] = useState('');
  // How many units failed, kept while another search or window is asked.
  const failedCount = useRef(0);
  const scroller = useRef<HTMLDivElement>(null);

  const shownScope = useLatest(scope);
  const choose = useCallback((row: UnitRow) => {
    const at = shownScope.current;
    setChosen((last) => (last?.scope === at && last.unit === row.unit ? last : { scope: at, unit: row.unit }));
  }, []);
  const onSort = useCallback((key: SortKey) => setSort((current) => nextSort(current, key)), []);
  const onWindow = useCallback(
    (next: RowWindow) => setWanted((last) => (last.offset === next.offset && last.rows === next.rows ? last : next)),
    [],
  );

  const runAction = (action: Action, target: string) => {
    const key = runningKey(scope, target, action);
    setRunning((last) => [...last, key]);
    setRefusal('');
    setStatus('');
    invokeCommand(UNIT_ACTION_COMMAND, { scope, unit: target, action }).then(
      (answer) => setStatus(actionDoneText(action, target, answer)),
      (error: unknown) => setRefusal(actionRefusalText(error)),
    ).finally(() => setRunning((last) => last.filter((k) => k !== key)));
  };
  const press = (action: Action) => {
    if (!unit) return;
    if (action === 'stop') setQuestion(unit);
    else runAction(action, unit);
  };

  // Closing the question gives the focus back to the chosen row, or the list.
  const asked = useRef(false);
  useLayoutEffect(() => {
    if (question !== null) asked.current = true;
    if (question !== null || !asked.current) return;
    asked.current = false;
    const box = scroller.current;
    (box?.querySelector<HTMLElement>('[role=row][aria-selected=true]') ?? box)?.focus();
  }, [question]);
  const confirm = () => {
    if (question === null) return;
    const target = question;
    setQuestion(null);
    runAction('stop', target);
  };

  const tabs = (
    <ScopeTabs
      scope={scope}
      onScope={(next) => {
        setScope(next);
        setStatus('');
        setRefusal('');
      }}
    />
  );

  // Without a manager, or when the list cannot be had: that, in one line, and nothing else.
  if (page.kind === 'unavailable' || page.kind === 'failure') {
    const text = page.kind === 'unavailable' ? page.reason : page.text;
    return (
      <div class={`${shell.info} ${view.view}`}>
        <Heading tabs={tabs} />
        <p id={SCOPE_PANEL_ID} role="tabpanel" aria-labelledby={scopeTabId(scope)} class={styles.reason} title={text}>
          {text}
        </p>
      </div>
    );
  }

  const shown = page.kind === 'rows' ? page : null;
  if (shown) failedCount.current = shown.failed;
  const total = shown?.total;
  const empty = total === 0 ? (filter !== '' || failed ? NO_MATCH : NO_UNITS) : null;
  return (
    <div class={`${shell.info} ${view.view}`}>
      <Heading tabs={tabs} />
      <div id={SCOPE_PANEL_ID} role="tabpanel" aria-labelledby={scopeTabId(scope)} class={styles.body}>
        <div class={view.toolbar}>
          <p class={view.count} title={total === undefined ? undefined : countText(total)}>
            {total === undefined ? '' : countText(total)}
          </p>
          <button
            type="button"
            class={`${view.button} ${styles.toggle}`}
            aria-pressed={failed}
            onClick={() => setFailed((on) => !on)}
          >
            {failedToggleText(failedCount.current)}
          </button>
          <input
            type="search"
            class={view.search}
            placeholder="Buscar servicio"
            aria-label="Buscar servicio"
            value={typed}
            onInput={(event) => setTyped(event.currentTarget.value)}
          />
        </div>
        <UnitGrid
          offset={shown?.offset ?? 0}
          total={total ?? 0}
          rows={shown?.rows ?? []}
          sort={sort}
          onSort={onSort}
          chosen={unit}
          onChoose={choose}
          onWindow={onWindow}
          onDelete={() => press('stop')}
          empty={empty}
          resetKey={`${scope}\u0000${filter}\u0000${failed}`}
          scrollerRef={scroller}
        />
        {unit && <UnitDetailsPanel key={`${scope}\u0000${unit}`} scope={scope} unit={unit} />}
        {refusal && (
          <p role="alert" class={styles.refusal} title={refusal}>
            {refusal}
          </p>
        )}
        <div class={view.actions}>
          <p role="status" class={`${view.status} ${styles.status}`} title={status}>
            {status}
          </p>
          {ACTIONS.map(({ action, title, running: busy }) => {
            const now = unit !== null && running.includes(runningKey(scope, unit, action));
            return (
              <button
                type="button"
                class={`${view.button} ${styles.action} ${action === 'stop' ? view.danger : ''}`}
                disabled={!unit || now}
                aria-busy={now || undefined}
                onClick={() => press(action)}
              >
                {now ? busy : title}
              </button>
            );
          })}
        </div>
      </div>
      {question !== null && (
        <QuestionDialog
          question={stopQuestionText(question)}
          detail={STOP_EXPLANATION}
          confirm="Detener"
          onConfirm={confirm}
          onCancel={() => setQuestion(null)}
        />
      )}
    </div>
  );
}

function Heading({ tabs }: { tabs: JSX.Element }) {
  return (
    <div class={styles.heading}>
      <h2>Servicios</h2>
      {tabs}
    </div>
  );
}

// "Sistema" and "Usuario": the arrows, Home and End move between them, and the one the
// focus reaches is shown, as tabs in a row are.
function ScopeTabs({ scope, onScope }: { scope: Scope; onScope: (scope: Scope) => void }) {
  const list = useRef<HTMLDivElement>(null);
  const onKeyDown = (event: JSX.TargetedKeyboardEvent<HTMLButtonElement>, index: number) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const to = tabStep(event.key, index, SCOPES.length);
    if (to === null) return;
    event.preventDefault();
    onScope(SCOPES[to].scope);
    list.current?.querySelector<HTMLElement>(`#${scopeTabId(SCOPES[to].scope)}`)?.focus();
  };
  return (
    <div ref={list} role="tablist" aria-label="Gestor de servicios" class={styles.tabs}>
      {SCOPES.map(({ scope: each, title }, index) => {
        const selected = each === scope;
        return (
          <button
            type="button"
            role="tab"
            id={scopeTabId(each)}
            class={styles.tab}
            aria-selected={selected}
            aria-controls={selected ? SCOPE_PANEL_ID : undefined}
            tabIndex={selected ? 0 : -1}
            onClick={() => onScope(each)}
            onKeyDown={(event) => onKeyDown(event, index)}
          >
            {title}
          </button>
        );
      })}
    </div>
  );
}
