import { useLayoutEffect, useRef } from 'preact/hooks';
import { changeAlone, setText } from './settle';
import './live.css';

interface LiveTextProps {
  text: string;
  /** The box, for a caller that sets later texts itself (`setLiveText`). */
  boxRef?: (box: HTMLSpanElement | null) => void;
}

/**
 * Sets the text of a `LiveText` box: laid out alone, its width what the text measures.
 * Nothing happens when the text is the same.
 */
export function setLiveText(box: HTMLSpanElement, text: string): void {
  const line = box.firstElementChild;
  if (!line || (line.textContent === text && box.style.width)) return;
  changeAlone(box, () => setText(line, text));
  const width = `${line.getBoundingClientRect().width}px`;
  if (box.style.width !== width) box.style.width = width;
}

/**
 * A figure that changes every second, as one line of inline text. Its box is laid out
 * on its own (live.css): a new figure relays out this box alone instead of the table or
 * panel around it. The box takes the width its text measures after each change, so it
 * sits and wraps as the bare text did.
 */
export function LiveText({ text, boxRef: onBox }: LiveTextProps) {
  const boxRef = useRef<HTMLSpanElement | null>(null);
  useLayoutEffect(() => {
    if (boxRef.current) setLiveText(boxRef.current, text);
  }, [text]);
  return (
    <span
      class="live-text"
      ref={(box) => {
        boxRef.current = box;
        onBox?.(box);
      }}
    >
      <span />
    </span>
  );
}
