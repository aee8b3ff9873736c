// A process another view asks "Procesos" to select (a leading process in "Rendimiento"):
// kept here until the process view mounts and takes it, while the shell switches to it.

export interface ProcessSelection {
  pid: number;
  /** With the PID, names this process and no later one that reused it. */
  start_ticks: number;
}

let pending: ProcessSelection | null = null;
const listeners = new Set<() => void>();

/** Asks for `process` to be selected in "Procesos"; the shell shows that view. */
export function requestProcessSelection({ pid, start_ticks }: ProcessSelection): void {
  pending = { pid, start_ticks };
  listeners.forEach((listener) => listener());
}

/** The selection asked for and not yet taken; taking it clears it. */
export function takePendingSelection(): ProcessSelection | null {
  const taken = pending;
  pending = null;
  return taken;
}

/** Calls `listener` at each request (the shell, to show "Procesos"). Returns the stop operation. */
export function onProcessSelectionRequest(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
