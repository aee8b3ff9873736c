import { memo } from 'preact/compat';
import { useCpuReadingsFeed } from '../../feeds/CpuReadingsFeed';
import { useCpuTemperature } from '../../feeds/cpuTemperature';
import { CLOCK_SCALE_MHZ, clockReading, processorReadings, temperatureReading } from './figures';
import { GaugePanel } from './GaugePanel';
import { ReadingRow } from './ReadingRow';

interface ProcessorPanelProps {
  load: number;
  clockMhz: number | null;
}

// Whole degrees: a change in the tenths of the shell's reading does not render the panel.
const wholeDegrees = (celsius: number | null) =>
  celsius === null || !Number.isFinite(celsius) ? null : Math.round(celsius);

function ProcessorPanelImpl({ load, clockMhz }: ProcessorPanelProps) {
  const [temperatureText, temperaturePercent] = temperatureReading(useCpuTemperature(wholeDegrees));
  const [maxClockMhz, [fanText, fanPercent]] = useCpuReadingsFeed(processorReadings);
  const [clockText, clockPercent] = clockReading(clockMhz, maxClockMhz ?? CLOCK_SCALE_MHZ);
  return (
    <GaugePanel title="Procesador" label="Carga del procesador" value={load} text={`${load}%`}>
      <ReadingRow name="Temperatura" text={temperatureText} percent={temperaturePercent} />
      <ReadingRow name="Reloj" text={clockText} percent={clockPercent} />
      <ReadingRow name="Ventilador" text={fanText} percent={fanPercent} />
    </GaugePanel>
  );
}

/** Processor load on the round gauge; temperature, clock and fan in the rows. */
export const ProcessorPanel = memo(ProcessorPanelImpl);
