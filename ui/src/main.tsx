import { render } from 'preact';
import './styles.css';

render(<main>Tessavik Orbel</main>, document.getElementById('root')!);
