import { memo } from 'preact/compat';
import type { JSX } from 'preact';
import { Activity } from '../components/icons/Activity';
import { Eye } from '../components/icons/Eye';
import type { ViewValue } from './view';
import styles from './Sidebar.module.css';

interface SidebarProps {
  value: ViewValue;
  setValue: (view: ViewValue) => void;
}

// Items stay plain list rows for the eye; focus and Enter/Space make them usable
// without a pointer.
function itemProps(view: ViewValue, value: ViewValue, setValue: (view: ViewValue) => void) {
  return {
    class: view === value ? styles.active : undefined,
    role: 'button' as const,
    tabIndex: 0,
    'aria-current': view === value ? ('page' as const) : undefined,
    onClick: () => setValue(view),
    onKeyDown: (event: JSX.TargetedKeyboardEvent<HTMLLIElement>) => {
      if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        setValue(view);
      }
    },
  };
}

function SidebarImpl({ value, setValue }: SidebarProps) {
  return (
    <div class={styles.container}>
      <img src="/logos/logo.png" alt="Tessavik" />
      <ul class={styles.list}>
        <li {...itemProps('monitor', value, setValue)}>
          <Activity size={18} /> Monitoreo
        </li>
        <li {...itemProps('info', value, setValue)}>
          {' '}
          <Eye size={18} /> <p>Especificaciones</p>
        </li>
      </ul>
    </div>
  );
}

export const Sidebar = memo(SidebarImpl);
