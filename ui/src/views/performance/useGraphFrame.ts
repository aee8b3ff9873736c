import { useEffect, useRef, useState } from 'preact/hooks';
import { useLatest } from '../../feeds/settled';
import { graphFrame, type GraphFrame } from './frame';
import type { GraphDef } from './graphs';
import type { HistoryStore } from './store';

interface Held {
  inputs: unknown[];
  frame: GraphFrame;
  text: string;
}

/**
 * The frame `def` shows now, rendered again only when a new sample or a switch changes
 * it: an equal frame keeps its identity, so nothing below it renders.
 */
export function useGraphFrame(def: GraphDef, store: HistoryStore, span: number, everyCpu: boolean): GraphFrame {
  const [, rerender] = useState(0);
  const held = useRef<Held>();
  const current = (): GraphFrame => {
    const inputs = [def, store.samples, span, everyCpu];
    const last = held.current;
    if (last && last.inputs.every((value, i) => value === inputs[i])) return last.frame;
    const frame = graphFrame(def, store.samples, span, everyCpu);
    const text = JSON.stringify(frame);
    if (last && last.text === text) {
      last.inputs = inputs;
      return last.frame;
    }
    held.current = { inputs, frame, text };
    return frame;
  };
  const latest = useLatest(current);
  useEffect(
    () =>
      store.listen(() => {
        const before = held.current?.frame;
        if (latest.current() !== before) rerender((n) => n + 1);
      }),
    [store],
  );
  return current();
}
