import { useEffect, useState } from 'preact/hooks';
import { MonitorView } from '../views/MonitorView';
import { PerformanceView } from '../views/PerformanceView';
import { ProcessesView } from '../views/ProcessesView';
import { ServicesView } from '../views/ServicesView';
import { SpecsView } from '../views/SpecsView';
import { onProcessSelectionRequest } from '../views/processes/pendingSelection';
import { keepTabInPage } from './keyboard';
import { Sidebar } from './Sidebar';
import { TemperatureLine } from './TemperatureLine';
import { VIEW_PANEL_ID, tabId, type ViewValue } from './view';
import styles from './AppShell.module.css';

export function AppShell() {
  const [view, setView] = useState<ViewValue>('monitor');
  useEffect(() => keepTabInPage(), []);
  // A process picked in another view is selected in "Procesos".
  useEffect(() => onProcessSelectionRequest(() => setView('processes')), []);
  // The panel takes the focus itself: the monitoring and specifications views hold nothing
  // focusable, and a keyboard user tabs from the navigation into the view and back.
  return (
    <div class={styles.container}>
      <Sidebar value={view} setValue={setView} />
      <div class={styles.info}>
        <div id={VIEW_PANEL_ID} class={styles.panel} role="tabpanel" aria-labelledby={tabId(view)} tabIndex={0}>
          {view === 'info' && <SpecsView />}
          {view === 'monitor' && <MonitorView />}
          {view === 'processes' && <ProcessesView />}
          {view === 'performance' && <PerformanceView />}
          {view === 'services' && <ServicesView />}
        </div>
        <div>
          <TemperatureLine />
        </div>
      </div>
    </div>
  );
}
