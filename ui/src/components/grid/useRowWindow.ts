import type { JSX, RefObject } from 'preact';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useLatest } from '../../feeds/settled';
import { OVERSCAN, ROW_HEIGHT, rowWindow, visibleRange, type RowWindow } from '../../views/processes/processList';
import { keyTarget } from './keyTarget';

type ListKeyEvent = JSX.TargetedKeyboardEvent<HTMLDivElement>;

interface RowWindowOptions<R> {
  /** The rows held, starting at index `offset` of `total`. */
  rows: readonly R[];
  offset: number;
  total: number;
  /** A row's identity, and the chosen row's (null: none). */
  keyOf: (row: R) => string;
  chosenKey: string | null;
  onChoose: (row: R) => void;
  /** The rows the host should answer, for where the list is scrolled and how tall it is. */
  onWindow: (window: RowWindow) => void;
  /** Delete on the list while a row is chosen. */
  onDelete: () => void;
  /** Back to the top when this changes. */
  resetKey: string;
  scrollerRef: RefObject<HTMLDivElement>;
  /** Measure again after every render: the box changes height when something opens below it. */
  measureAlways?: boolean;
}

/**
 * A list that draws only the rows on screen (and a few beyond) in a box as tall as every
 * row would be: measures where the box is scrolled and how tall it is, asks the host for
 * the window around it, and moves the choice with the keys, choosing a row out of the
 * window once its answer arrives and taking the focus along.
 */
export function useRowWindow<R>(options: RowWindowOptions<R>) {
  const { rows, offset, total, keyOf, chosenKey, onChoose, onWindow, onDelete, resetKey, scrollerRef } = options;
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(0);
  // A row the keys moved to before its window arrived: chosen once it does.
  const pending = useRef<number | null>(null);
  const focusChosen = useRef(false);

  const measure = () => {
    const box = scrollerRef.current;
    if (!box) return;
    setScrollTop(box.scrollTop);
    setHeight(box.clientHeight);
  };
  useLayoutEffect(() => {
    measure();
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, []);
  useLayoutEffect(() => {
    if (options.measureAlways) measure();
  });
  useLayoutEffect(() => {
    const box = scrollerRef.current;
    if (box && box.scrollTop !== 0) box.scrollTop = 0;
    measure();
  }, [resetKey]);

  const [first, end] = visibleRange(scrollTop, height, total);
  const visible = Math.max(1, Math.ceil(height / ROW_HEIGHT));
  useEffect(() => onWindow(rowWindow(first, visible)), [first, visible]);

  const rowAt = (index: number) => rows[index - offset] as R | undefined;
  const chosenAt = chosenKey === null ? -1 : rows.findIndex((row) => keyOf(row) === chosenKey);
  const chosenIndex = chosenAt < 0 ? -1 : offset + chosenAt;

  useEffect(() => {
    const row = pending.current === null ? undefined : rowAt(pending.current);
    if (!row) return;
    pending.current = null;
    focusChosen.current = true;
    onChoose(row);
  }, [rows, offset]);

  const from = Math.max(offset, first - OVERSCAN);
  const to = Math.min(offset + rows.length, end + OVERSCAN);
  const drawn: number[] = [];
  for (let i = from; i < to; i++) drawn.push(i);
  // The chosen row stays drawn while it is held, so the focus it holds survives a scroll.
  if (chosenIndex >= 0 && (chosenIndex < from || chosenIndex >= to)) drawn.push(chosenIndex);

  // The focus goes with the choice when the keys or a click moved it.
  useLayoutEffect(() => {
    if (!focusChosen.current) return;
    const row = scrollerRef.current?.querySelector<HTMLElement>('[role=row][aria-selected=true]');
    if (!row) return;
    focusChosen.current = false;
    row.focus({ preventScroll: true });
  });

  const reveal = (index: number) => {
    const box = scrollerRef.current;
    if (!box) return;
    const top = index * ROW_HEIGHT;
    if (top < box.scrollTop) box.scrollTop = top;
    else if (top + ROW_HEIGHT > box.scrollTop + box.clientHeight) box.scrollTop = top + ROW_HEIGHT - box.clientHeight;
    measure();
  };

  const moveTo = (index: number) => {
    reveal(index);
    const row = rowAt(index);
    if (row) {
      pending.current = null;
      focusChosen.current = true;
      onChoose(row);
    } else {
      pending.current = index;
    }
  };

  /** The list's keys: Delete, then the list's own (`more`, true when it took the key), then the moves. */
  const onKeyDown = (event: ListKeyEvent, more?: (event: ListKeyEvent) => boolean) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    if (event.key === 'Delete') {
      if (chosenIndex >= 0) {
        event.preventDefault();
        onDelete();
      }
      return;
    }
    if (more?.(event)) return;
    const target = keyTarget(event.key, chosenIndex, first, visible, total);
    if (target === null || total === 0) return;
    event.preventDefault();
    moveTo(Math.min(total - 1, Math.max(0, target)));
  };

  const latest = useLatest(options);
  // One handler for every render, so a second's answer redraws only the rows that changed.
  const choose = useMemo(
    () => (row: R) => {
      focusChosen.current = true;
      latest.current.onChoose(row);
    },
    [],
  );

  return { measure, chosenAt, chosenIndex, rowAt, drawn, focusChosen, reveal, moveTo, onKeyDown, choose };
}
