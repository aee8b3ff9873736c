import { useState } from 'preact/hooks';
import { MonitorView } from '../views/MonitorView';
import { SpecsView } from '../views/SpecsView';
import { Sidebar } from './Sidebar';
import { TemperatureLine } from './TemperatureLine';
import type { ViewValue } from './view';
import styles from './AppShell.module.css';

export function AppShell() {
  const [view, setView] = useState<ViewValue>('monitor');
  return (
    <div class={styles.container}>
      <Sidebar value={view} setValue={setView} />
      <div class={styles.info}>
        {view === 'info' && <SpecsView />}
        {view === 'monitor' && <MonitorView />}
        <div>
          <TemperatureLine />
        </div>
      </div>
    </div>
  );
}
