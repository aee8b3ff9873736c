import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { AppShell } from '../../shell/AppShell';
import { advance, installCommandHost } from '../../test/host';
import { useMountedRoot } from '../../test/mount';
import { FILTER_PAUSE_MS, ProcessesView } from '../ProcessesView';
import { requestProcessSelection, takePendingSelection } from './pendingSelection';
import { PROCESS_LIST_COMMAND, ROW_HEIGHT, type ProcessListRow } from './processList';

const page = useMountedRoot({ host: installCommandHost });
const heightOf = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'clientHeight')!;

beforeEach(() => {
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 10 * ROW_HEIGHT });
  takePendingSelection();
});
afterEach(() => Object.defineProperty(HTMLElement.prototype, 'clientHeight', heightOf));

const row = (pid: number, cpu: number): ProcessListRow => ({
  pid,
  start_ticks: 100 + pid,
  name: `p${pid}`,
  user: 'ana',
  cmd: `p${pid}`,
  cpu_usage: cpu,
  gpu_usage: null,
  memory: 0,
  read_bytes: null,
  written_bytes: null,
});
// Sixty processes, the busiest first: the first answer (50 rows) leaves out the idlest ten.
const machine = Array.from({ length: 60 }, (_, i) => row(1000 + i, 60 - i));

// The host's search, as agreed: the start of the PID (names and command lines hold no digits of these PIDs).
function answerFor(args: Record<string, unknown>) {
  const filter = String(args.filter ?? '');
  const found = machine.filter((r) => String(r.pid).startsWith(filter));
  const offset = args.offset as number;
  return { total: found.length, rows: found.slice(offset, offset + (args.limit as number)) };
}

async function answerAll() {
  for (const m of page.host.pending(PROCESS_LIST_COMMAND)) await page.host.succeed(m, answerFor(m));
}

const selectedRows = () =>
  [...page.root.querySelectorAll('[role=row][aria-selected=true]')].map((r) => r.children[1].textContent);
const search = () => page.root.querySelector<HTMLInputElement>('input[type=search]')!.value;

describe('a process asked for from another view', () => {
  it('is selected and focused when the first answer holds it, with no search', async () => {
    requestProcessSelection({ pid: 1003, start_ticks: 1103 });
    page.mount(<ProcessesView />);
    advance(0);
    await answerAll();
    expect(selectedRows()).toEqual(['1003']);
    expect(search()).toBe('');
    expect((document.activeElement as HTMLElement).getAttribute('aria-selected')).toBe('true');
    // Taken once: the view shown again selects nothing.
    expect(takePendingSelection()).toBeNull();
  });

  it('is searched by its PID when the first answer does not hold it', async () => {
    requestProcessSelection({ pid: 1055, start_ticks: 1155 });
    page.mount(<ProcessesView />);
    advance(0);
    await answerAll();
    expect(search()).toBe('1055');
    advance(FILTER_PAUSE_MS);
    await answerAll();
    expect(selectedRows()).toEqual(['1055']);
  });

  it('selects nothing when its PID now names another process', async () => {
    requestProcessSelection({ pid: 1055, start_ticks: 1 });
    page.mount(<ProcessesView />);
    advance(0);
    await answerAll();
    advance(FILTER_PAUSE_MS);
    await answerAll();
    expect(selectedRows()).toEqual([]);
    // Nothing more is tried.
    advance(1000);
    await answerAll();
    expect(search()).toBe('1055');
    expect(selectedRows()).toEqual([]);
  });

  it('takes the shell to "Procesos"', async () => {
    page.mount(<AppShell />);
    await page.host.answerPending(null);
    act(() => requestProcessSelection({ pid: 1003, start_ticks: 1103 }));
    advance(0);
    await answerAll();
    // The beat hands its answers out together: the temperature line's too.
    await page.host.answerPending(null);
    expect(page.root.querySelector('[role=tab][aria-selected=true]')!.textContent!.trim()).toBe('Procesos');
    expect(selectedRows()).toEqual(['1003']);
  });
});
