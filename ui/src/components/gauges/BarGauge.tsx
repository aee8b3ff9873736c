import { memo } from 'preact/compat';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { changeAlone } from '../live';
import type { JSX } from 'preact';
import './gauges.css';
import { ariaNow, barLabel, fillWidth, initialWidth, labelJustify, type LabelAlignment } from './barLayout';

export interface BarGaugeProps {
  completed: number | string;
  maxCompleted?: number;
  bgColor?: string;
  baseBgColor?: string;
  height?: string;
  width?: string;
  borderRadius?: string;
  margin?: string;
  padding?: string;
  labelAlignment?: LabelAlignment;
  isLabelVisible?: boolean;
  labelColor?: string;
  labelSize?: string;
  customLabel?: string;
  customLabelStyles?: JSX.CSSProperties;
  transitionDuration?: string;
  transitionTimingFunction?: string;
  animateOnRender?: boolean;
  initCompletedOnAnimation?: number | string;
  dir?: 'ltr' | 'rtl' | 'auto';
  /** `meter` for a reading, `progressbar` (the default) for progress. */
  role?: 'progressbar' | 'meter';
  /** The id of the element that names the bar. */
  ariaLabelledby?: string;
  /** Overrides the value taken from the label; null gives none (no reading). */
  ariaValuenow?: number | null;
  ariaValuemin?: number;
  ariaValuemax?: number;
  ariaValuetext?: string;
  className?: string;
  barContainerClassName?: string;
  completedClassName?: string;
  labelClassName?: string;
}

// An element given a class is styled by that class alone.
function styleUnlessClassed(className: string | undefined, style: JSX.CSSProperties) {
  return className ? undefined : style;
}

function BarGaugeImpl({
  completed,
  maxCompleted = 100,
  bgColor = '#6a1b9a',
  baseBgColor = '#e0e0de',
  height = '20px',
  width = '100%',
  borderRadius = '50px',
  margin,
  padding,
  labelAlignment = 'right',
  isLabelVisible = true,
  labelColor = '#fff',
  labelSize = '15px',
  customLabel,
  customLabelStyles,
  transitionDuration = '1s',
  transitionTimingFunction = 'ease-in-out',
  animateOnRender = false,
  initCompletedOnAnimation = 0,
  dir = 'ltr',
  role = 'progressbar',
  ariaLabelledby,
  ariaValuenow,
  ariaValuemin = 0,
  ariaValuemax = 100,
  ariaValuetext,
  className,
  barContainerClassName,
  completedClassName,
  labelClassName,
}: BarGaugeProps) {
  const targetWidth = fillWidth(completed, maxCompleted, initCompletedOnAnimation);
  const [animatedWidth, setAnimatedWidth] = useState(() => initialWidth(initCompletedOnAnimation));

  useEffect(() => {
    if (!animateOnRender) return;
    const frame = requestAnimationFrame(() => setAnimatedWidth(targetWidth));
    return () => cancelAnimationFrame(frame);
  }, [targetWidth, animateOnRender]);

  // The fill's width is set here, not rendered: on a reading it changes each second,
  // and the bar is laid out apart from the page's other figures (changeAlone).
  const fillRef = useRef<HTMLDivElement>(null);
  const shownWidth = animateOnRender ? animatedWidth : targetWidth;
  useLayoutEffect(() => {
    const fill = fillRef.current;
    if (completedClassName) return;  // styled by its class alone
    if (fill && fill.style.width !== shownWidth) changeAlone(fill, () => (fill.style.width = shownWidth));
  }, [shownWidth, completedClassName]);

  const outside = labelAlignment === 'outside';
  const labelText = barLabel(completed, customLabel);

  const label = (
    <span
      class={labelClassName}
      style={styleUnlessClassed(labelClassName, {
        padding: outside ? '0 0 0 5px' : '5px',
        color: labelColor,
        fontWeight: 'bold',
        fontSize: labelSize,
        display: isLabelVisible ? 'initial' : 'none',
        ...customLabelStyles,
      })}
    >
      {labelText}
    </span>
  );

  return (
    <div
      class={className}
      style={styleUnlessClassed(className, {
        display: outside ? 'flex' : 'initial',
        alignItems: outside ? 'center' : 'initial',
      })}
      role={role}
      aria-labelledby={ariaLabelledby}
      aria-valuenow={ariaValuenow === undefined ? ariaNow(labelText) : (ariaValuenow ?? undefined)}
      aria-valuemin={ariaValuemin}
      aria-valuemax={ariaValuemax}
      aria-valuetext={ariaValuetext ?? labelText}
      dir={dir}
    >
      <div
        class={barContainerClassName}
        style={styleUnlessClassed(barContainerClassName, {
          height,
          background: baseBgColor,
          borderRadius,
          padding,
          width,
          margin,
          overflow: 'hidden',
        })}
      >
        <div
          ref={fillRef}
          class={completedClassName}
          style={styleUnlessClassed(completedClassName, {
            height,
            background: bgColor,
            // Reduced motion sets the variable to none (gauges.css).
            transition: `var(--bar-gauge-transition, width ${transitionDuration} ${transitionTimingFunction})`,
            borderRadius: 'inherit',
            display: 'flex',
            alignItems: 'center',
            justifyContent: labelJustify(labelAlignment),
          })}
        >
          {!outside && label}
        </div>
      </div>
      {outside && label}
    </div>
  );
}

/** A horizontal bar filled from the left in proportion to `completed`. */
export const BarGauge = memo(BarGaugeImpl);
