import { useLayoutEffect, useRef } from 'preact/hooks';
import { changeAlone, setText } from './settle';
import './live.css';

interface LiveTextProps {
  text: string;
}

/**
 * A figure that changes every second, as one line of inline text. Its box is laid out
 * on its own (live.css): a new figure relays out this box alone instead of the table or
 * panel around it. The box takes the width its text measures after each change, so it
 * sits and wraps as the bare text did.
 */
export function LiveText({ text }: LiveTextProps) {
  const boxRef = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    const box = boxRef.current;
    const line = box?.firstElementChild;
    if (!box || !line || (line.textContent === text && box.style.width)) return;
    changeAlone(box, () => setText(line, text));
    const width = `${line.getBoundingClientRect().width}px`;
    if (box.style.width !== width) box.style.width = width;
  }, [text]);
  return (
    <span class="live-text" ref={boxRef}>
      <span />
    </span>
  );
}
