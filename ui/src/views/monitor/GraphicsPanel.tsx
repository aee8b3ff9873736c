import { memo } from 'preact/compat';
import { useGpuReadingsFeed } from '../../feeds/GpuReadingsFeed';
import { NOT_AVAILABLE, graphicsFigures } from './figures';
import { GaugePanel } from './GaugePanel';
import { ReadingRow } from './ReadingRow';

// The panel owns its feed: the adapter's figures arrive once a second and render only
// this panel, and only when what it shows changes.
function GraphicsPanelImpl() {
  const [[gaugeText, load], [temperatureText, temperaturePercent], [clockText, clockPercent], [fanText, fanPercent]] =
    useGpuReadingsFeed(graphicsFigures);
  return (
    <GaugePanel
      title="Tarjeta grafica"
      label="Carga de la tarjeta gráfica"
      value={gaugeText === NOT_AVAILABLE ? null : load}
      text={gaugeText}
    >
      <ReadingRow name="Temperatura" text={temperatureText} percent={temperaturePercent} />
      <ReadingRow name="Reloj" text={clockText} percent={clockPercent} />
      <ReadingRow name="Ventilador" text={fanText} percent={fanPercent} />
    </GaugePanel>
  );
}

/** The display adapter's load on the round gauge; temperature, clock and fan in the rows. */
export const GraphicsPanel = memo(GraphicsPanelImpl);
