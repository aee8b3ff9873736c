// Apple reports every chip as "apple gpu"; on phones and tablets the way the GPU rounds a
// fixed value tells the generation apart.

type Chip = [name: string, code: string, version: number];

const chips = (rows: string): Chip[] =>
  rows.split(';').flatMap((row) => {
    const [names, code, version] = row.split(' ');
    return names.split(',').map((n): Chip => [n, code, +version]);
  });

const IPAD = chips('a7 80162181161 12;a8,a8x,a9,a9x,a10,a10x 8016218135 15;a12,a12x,a12z,a14,m1 801621810 15');
const OTHER = chips(
  'a7 80162181161 12;a8 8016218135 12;a9,a10 8016218135 15;a11,a12,a13,a14,a15,a16,a17 801621810 15',
);

/** Candidate names for a rounding code; an unknown or missing code keeps every chip. */
export const appleCandidates = (code: string | undefined, isIpad: boolean): string[] => {
  const table = isIpad ? IPAD : OTHER;
  let picked = code === '80162181255' ? table.filter((c) => c[2] >= 14) : table.filter((c) => c[1] === code);
  if (!picked.length) picked = table;
  return picked.map((c) => `apple ${c[0]} gpu`);
};

const VERTEX =
  'attribute vec2 p;varying float v;void main(){v=0.31622776601683794;gl_Position=vec4(p,0.,1.);}';
const FRAGMENT =
  'precision highp float;varying float v;void main(){vec4 e=fract(vec4(1.,255.,65025.,16581375.)*v);' +
  'gl_FragColor=e-e.yzww*vec4(1./255.,1./255.,1./255.,0.);}';

/** Draws one pixel with the rounding shader and reads it back; undefined when it cannot draw. */
export const roundingCode = (gl: WebGLRenderingContext | undefined): string | undefined => {
  if (!gl) return;
  const program = gl.createProgram();
  if (!program) return;
  for (const [type, source] of [
    [gl.VERTEX_SHADER, VERTEX],
    [gl.FRAGMENT_SHADER, FRAGMENT],
  ] as const) {
    const shader = gl.createShader(type);
    if (!shader) return;
    gl.shaderSource(shader, source);
    gl.compileShader(shader);
    gl.attachShader(program, shader);
  }
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return;
  gl.useProgram(program);
  gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
  const at = gl.getAttribLocation(program, 'p');
  gl.enableVertexAttribArray(at);
  gl.vertexAttribPointer(at, 2, gl.FLOAT, false, 0, 0);
  gl.clearColor(1, 1, 1, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  gl.viewport(0, 0, 1, 1);
  gl.drawArrays(gl.TRIANGLES, 0, 3);
  const pixel = new Uint8Array(4);
  gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
  return pixel.join('');
};
