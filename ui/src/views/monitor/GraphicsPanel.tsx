import { memo } from 'preact/compat';
import { NOT_AVAILABLE } from './figures';
import { GaugePanel } from './GaugePanel';
import { ReadingRow } from './ReadingRow';

// The host has no figure for the graphics adapter's load, temperature, clock or fan: the
// panel says so rather than borrowing the processor's.
function GraphicsPanelImpl() {
  return (
    <GaugePanel title="Tarjeta grafica" value={0} text={NOT_AVAILABLE}>
      <ReadingRow name="Temperatura" text={NOT_AVAILABLE} percent={0} />
      <ReadingRow name="Reloj" text={NOT_AVAILABLE} percent={0} />
      <ReadingRow name="Ventilador" text={NOT_AVAILABLE} percent={0} />
    </GaugePanel>
  );
}

export const GraphicsPanel = memo(GraphicsPanelImpl);
