import shell from '../shell/AppShell.module.css';

/** The monitoring view; its panels come with the data feeds. */
export function MonitorView() {
  return <div class={shell.info} />;
}
