/**
 * Names the graphics adapter for the specifications view.
 *
 *   identifyGpu(options?: GpuOptions): Promise<GpuTierResult>
 *
 * Only the result's `gpu` text is meant for display; it is absent when nothing trustworthy
 * names the adapter (no WebGL, an empty renderer, or a masked one, see below).
 *
 * - `renderer`: the host's own OpenGL renderer string (the "get_gpu_renderer" answer). When it
 *   is a non-empty string it stands exactly where a WebGL context's renderer would: it is kept
 *   raw for the fallback name and cleaned for the lookup, and no context is read for it.
 *   null, undefined, "" or any non-string means the host has none: the renderer is read from
 *   WebGL.
 * - WebKitGTK reports every WebGL renderer as "Apple GPU". A renderer that cleans to exactly
 *   "apple gpu" on a platform that is not Apple's is masked, not a name: the answer is then
 *   type "FALLBACK", tier 1, without `gpu`, the same as an empty renderer.
 * - `benchmarksURL` (default: the build's VITE_GPU_BENCHMARKS_URL) is where the tables lie;
 *   unset or empty, no request is made and every lookup finds nothing.
 * - `override.loadBenchmarks` replaces fetching; it yields a file's model entries (no version).
 * - Each table file is requested at most once per call; nothing is kept between calls.
 * - Rejects only with OUTDATED when a fetched table's major version is below 4 (or when the
 *   page itself misbehaves); every other failure resolves with a fallback result.
 */
import { appleCandidates, roundingCode } from './apple';
import { cleanRenderer, modelNumber, tokenText } from './clean';
import { argMin, blocklisted, levenshtein, tierFor } from './match';
import { benchmarkFile, fetchLoader, type LoadBenchmarks, OutdatedTables, type ScreenEntry, sharedLoader } from './tables';

export { OUTDATED } from './tables';

export interface GpuTierResult {
  device?: string;
  fps?: number;
  gpu?: string;
  isMobile?: boolean;
  tier: number;
  type: 'SSR' | 'WEBGL_UNSUPPORTED' | 'FALLBACK' | 'BLOCKLISTED' | 'BENCHMARK';
}

export interface GpuOptions {
  renderer?: string | null;
  desktopTiers?: number[];
  mobileTiers?: number[];
  glContext?: WebGLRenderingContext | WebGL2RenderingContext;
  failIfMajorPerformanceCaveat?: boolean;
  benchmarksURL?: string;
  override?: {
    renderer?: string;
    isIpad?: boolean;
    isMobile?: boolean;
    screenSize?: { width: number; height: number };
    loadBenchmarks?: LoadBenchmarks;
  };
}

type Nav = Pick<Navigator, 'userAgent' | 'platform' | 'maxTouchPoints'>;

export const platformTraits = (nav: Nav | undefined, msStream: boolean) => {
  const ua = nav?.userAgent ?? '';
  const platform = nav?.platform ?? '';
  const isIpad = platform === 'iPad' || (platform === 'MacIntel' && nav!.maxTouchPoints > 0 && !msStream);
  return {
    isIpad,
    isMobile: /android/i.test(ua) || /(iphone|ipod|ipad)/i.test(ua) || isIpad,
    isSafari12: /Version\/12.+Safari/.test(ua),
    isFirefox: /Firefox/.test(ua),
    // Only here may "Apple GPU" be a real adapter rather than the engine's mask.
    isApple: /^(mac|iphone|ipad|ipod)/i.test(platform) || isIpad,
  };
};

const traits = platformTraits(
  typeof navigator === 'undefined' ? undefined : navigator,
  'MSStream' in globalThis,
);

type Found = [distance: number, fps: number, model: string, device?: string];
type GL = WebGLRenderingContext;

const openContext = (failIfMajorPerformanceCaveat = false): GL | null => {
  const attrs: WebGLContextAttributes = {
    alpha: false,
    antialias: false,
    depth: false,
    stencil: false,
    failIfMajorPerformanceCaveat,
  };
  if (!traits.isSafari12) attrs.powerPreference = 'high-performance';
  const canvas = document.createElement('canvas');
  return (canvas.getContext('webgl', attrs) ?? canvas.getContext('experimental-webgl', attrs)) as GL | null;
};

const readRenderer = (gl: GL): string => {
  const ext = !traits.isFirefox && gl.getExtension('WEBGL_debug_renderer_info');
  return String(gl.getParameter(ext ? ext.UNMASKED_RENDERER_WEBGL : gl.RENDERER) ?? '');
};

export async function identifyGpu(options: GpuOptions = {}): Promise<GpuTierResult> {
  if (typeof window === 'undefined') return { tier: 0, type: 'SSR' };
  const { override = {}, desktopTiers = [0, 15, 30, 60], mobileTiers = [0, 15, 30, 60] } = options;
  const isIpad = override.isIpad ?? traits.isIpad;
  const isMobile = override.isMobile ?? traits.isMobile;
  const screen = override.screenSize ?? window.screen;
  const load = sharedLoader(
    override.loadBenchmarks ?? fetchLoader(options.benchmarksURL ?? import.meta.env.VITE_GPU_BENCHMARKS_URL),
  );
  const answer = (type: GpuTierResult['type'], tier: number, gpu?: string, fps?: number, device?: string) =>
    Object.fromEntries(
      Object.entries({ device, fps, gpu, isMobile, tier, type }).filter((e) => e[1] !== undefined),
    ) as unknown as GpuTierResult;

  let gl: GL | null | undefined;
  const context = () =>
    gl === undefined ? (gl = (options.glContext as GL) ?? openContext(options.failIfMajorPerformanceCaveat)) : gl;

  let raw = '';
  let cleaned: string;
  let candidates: string[];
  if (override.renderer) {
    candidates = [(cleaned = cleanRenderer(override.renderer))];
  } else {
    // The host's answer is taken as it comes: anything but a non-empty string means "none".
    if (typeof options.renderer === 'string') raw = options.renderer;
    if (!raw) {
      const ctx = context();
      if (!ctx) return answer('WEBGL_UNSUPPORTED', 0);
      raw = readRenderer(ctx);
    }
    if (!raw) return answer('FALLBACK', 1);
    cleaned = cleanRenderer(raw);
    candidates = [cleaned];
    if (cleaned === 'apple gpu') {
      // Masked by the engine: no better than an empty renderer.
      if (!traits.isApple) return answer('FALLBACK', 1);
      if (isMobile) candidates = appleCandidates(roundingCode(context() ?? undefined), isIpad);
    }
  }

  const lookup = async (name: string): Promise<Found | undefined> => {
    const file = benchmarkFile(name, isMobile, isIpad);
    if (!file) return;
    try {
      const models = await load(file);
      const number = modelNumber(name);
      let matches = models.filter((m) => m[1] === number);
      if (!matches.length) matches = models.filter((m) => m[0].includes(name));
      const tokens = tokenText(name);
      const entry = matches[argMin(matches, (m) => levenshtein(m[2], tokens))];
      if (!entry) return;
      const ratio = window.devicePixelRatio || 1;
      const target = screen.width * ratio * screen.height * ratio;
      const gap = (s: ScreenEntry) => Math.abs(s[0] * s[1] - target);
      const s = entry[4][argMin(entry[4], gap)];
      return s && [gap(s), s[2], entry[0], s[3]];
    } catch (e) {
      // A table we cannot read only costs this candidate; an outdated one stops everything.
      if (e instanceof OutdatedTables) throw e;
    }
  };

  const found = (await Promise.all(candidates.map(lookup)))
    .filter((f): f is Found => !!f)
    .sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  if (!found.length) {
    const blocked = blocklisted(cleaned);
    return blocked ? answer('BLOCKLISTED', 0, blocked) : answer('FALLBACK', 1, `${cleaned} (${raw})`);
  }
  const [, fps, model, device] = found[0];
  if (fps === -1) return answer('BLOCKLISTED', 0, model, fps, device);
  return answer('BENCHMARK', tierFor(fps, isMobile ? mobileTiers : desktopTiers), model, fps, device);
}

export { identifyGpu as GpuIdentifier };
