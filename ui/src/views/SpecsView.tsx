import shell from '../shell/AppShell.module.css';

/** The specifications view; its boxes come with the data feeds. */
export function SpecsView() {
  return <div class={shell.info} />;
}
