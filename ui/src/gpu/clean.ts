// Text helpers that turn a renderer string into the names the benchmark tables use.

/** Lower-cases a renderer string and strips the wrapper, memory size and API version noise. */
export const cleanRenderer = (raw: string): string =>
  raw
    .toLowerCase()
    // ANGLE wraps the real adapter: keep what stands inside its parentheses.
    .replace(/.*angle ?\((.+)\)(?: on vulkan [0-9.]+)?$/i, '$1')
    .replace(/\s(\d{1,2}gb|direct3d.+$)|\(r\)| \([^)]+\)$/g, '')
    // "opengl 4.1 (name)" leaves the name; a bare API version goes.
    .replace(/(?:vulkan|opengl) \d+\.\d+(?:\.\d+)?(?: \((.*)\))?/, '$1');

/** The number the tables key their entries by: first digit run, else the short words. */
export const modelNumber = (name: string): string => {
  const s = name.replace(/\([^)]*\)/, '');
  const taken = s.match(/\d+/) ?? s.match(/(\W|^)([A-Za-z]{1,3})(\W|$)/g);
  return (taken ? taken.join('') : '').replace(/\W|amd/g, '');
};

/** Sorted, de-duplicated pieces of a name, comparable with a table entry's token text. */
export const tokenText = (name: string): string =>
  name
    .split(/[.,()[\]/\s]/)
    .sort()
    .filter((p, i, a) => i === 0 || p !== a[i - 1])
    .join(' ');
