import { render } from 'preact';
import './styles.css';
import { AppShell } from './shell/AppShell';
import { followReducedMotion } from './shell/motion';

followReducedMotion();
render(<AppShell />, document.getElementById('root')!);
