import { memo } from 'preact/compat';
import { useRef } from 'preact/hooks';
import type { JSX } from 'preact';
import { Activity } from '../components/icons/Activity';
import { ChartLine } from '../components/icons/ChartLine';
import { Eye } from '../components/icons/Eye';
import { ListRows } from '../components/icons/ListRows';
import { ServerStack } from '../components/icons/ServerStack';
import { tabStep } from './keyboard';
import { VIEW_PANEL_ID, tabId, type ViewValue } from './view';
import styles from './Sidebar.module.css';

interface SidebarProps {
  value: ViewValue;
  setValue: (view: ViewValue) => void;
}

const ORDER: ViewValue[] = ['monitor', 'info', 'processes', 'performance', 'services'];

// The items stay plain list rows for the eye and are a column of tabs to the keyboard and
// to screen readers: Tab reaches the shown view's item only, the arrows, Home and End move
// between items, Enter, Space or a click shows the focused one.
function itemProps(
  view: ViewValue,
  value: ViewValue,
  setValue: (view: ViewValue) => void,
  move: (event: JSX.TargetedKeyboardEvent<HTMLLIElement>, from: ViewValue) => void,
) {
  const selected = view === value;
  return {
    id: tabId(view),
    class: selected ? styles.active : undefined,
    role: 'tab' as const,
    tabIndex: selected ? 0 : -1,
    'aria-selected': selected,
    'aria-controls': selected ? VIEW_PANEL_ID : undefined,
    onClick: () => setValue(view),
    onKeyDown: (event: JSX.TargetedKeyboardEvent<HTMLLIElement>) => {
      if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        setValue(view);
        return;
      }
      move(event, view);
    },
  };
}

function SidebarImpl({ value, setValue }: SidebarProps) {
  const list = useRef<HTMLUListElement>(null);
  const move = (event: JSX.TargetedKeyboardEvent<HTMLLIElement>, from: ViewValue) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const to = tabStep(event.key, ORDER.indexOf(from), ORDER.length);
    if (to === null) return;
    event.preventDefault();
    list.current?.querySelector<HTMLElement>(`#${tabId(ORDER[to])}`)?.focus();
  };
  return (
    <div class={styles.container}>
      <img src="/logos/logo.png" alt="Tessavik" />
      <ul class={styles.list} ref={list} role="tablist" aria-orientation="vertical" aria-label="Vistas">
        <li {...itemProps('monitor', value, setValue, move)}>
          <Activity size={18} /> Monitoreo
        </li>
        <li {...itemProps('info', value, setValue, move)}>
          {' '}
          <Eye size={18} /> <p>Especificaciones</p>
        </li>
        <li {...itemProps('processes', value, setValue, move)}>
          <ListRows size={18} /> Procesos
        </li>
        <li {...itemProps('performance', value, setValue, move)}>
          <ChartLine size={18} /> Rendimiento
        </li>
        <li {...itemProps('services', value, setValue, move)}>
          <ServerStack size={18} /> Servicios
        </li>
      </ul>
    </div>
  );
}

export const Sidebar = memo(SidebarImpl);
