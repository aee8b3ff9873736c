import { describe, expect, it } from 'vitest';
import { cleanRenderer, modelNumber, tokenText } from './clean';

// Each function with its table: what it is given, what it gives back.
describe.each<[string, (text: string) => string, [string, string][]]>([
  ['cleanRenderer', cleanRenderer, [
    ['ANGLE (NVIDIA, NVIDIA GeForce RTX 3060 Direct3D11 vs_5_0 ps_5_0, D3D11)', 'nvidia, nvidia geforce rtx 3060'],
    ['ANGLE (Intel, Intel(R) UHD Graphics 620 Direct3D11 vs_5_0 ps_5_0, D3D11)', 'intel, intel uhd graphics 620'],
    ['NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2', 'nvidia geforce gtx 1060/pcie/sse2'],
    ['Mesa Intel(R) UHD Graphics 620 (KBL GT2)', 'mesa intel uhd graphics 620'],
    // What the host reports on Linux.
    ['llvmpipe (LLVM 15.0.6, 256 bits)', 'llvmpipe'],
    ['AMD Radeon RX 6600 (radeonsi, navy_flounder, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)', 'amd radeon rx 6600'],
    ['Intel(R) Iris(R) Xe Graphics', 'intel iris xe graphics'],
    // Only the last "angle (" opens the wrapper.
    ['ANGLE (Apple, ANGLE Metal Renderer: Apple M1, Unspecified Version)', 'apple, angle metal renderer: apple m1, unspecified version'],
    // A trailing "on vulkan x.y" goes with the wrapper; the inner API version leaves its name.
    [
      'ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver) on Vulkan 1.3.0',
      'google, swiftshader device (subzero) (0x0000c0de), swiftshader driver',
    ],
    ['Radeon Pro 560 OpenGL 4.1 (Metal - 76.3)', 'radeon pro 560 '],
    ['Vulkan 1.2.3 (Foo Bar) extra', 'foo bar extra'],
    // A parenthesised group that is not at the end stays.
    ['Adreno (TM) 640', 'adreno (tm) 640'],
    // Three-digit sizes are not memory sizes.
    ['Fake GPU 128GB', 'fake gpu 128gb'],
    ['Apple GPU', 'apple gpu'],
    ['', ''],
  ]],
  ['modelNumber', modelNumber, [
    ['nvidia, nvidia geforce rtx 3060', '3060'],
    ['amd, amd radeon rx 6600', '6600'],
    ['nvidia geforce gtx 1060/pcie/sse2', '1060'],
    // The first parenthesised group does not count.
    ['adreno (tm 9) 640', '640'],
    ['mesa (1234) intel hd', 'hd'],
    ['apple m1', '1'],
    // No digits: the short words, without "amd" and punctuation.
    ['apple gpu', 'gpu'],
    ['amd radeon pro', 'pro'],
    ['intel iris xe graphics', 'xe'],
    ['llvmpipe', ''],
  ]],
  ['tokenText', tokenText, [
    // The empty piece the comma leaves sorts first.
    ['nvidia, nvidia geforce rtx 3060', ' 3060 geforce nvidia rtx'],
    ['nvidia geforce gtx 1060/pcie/sse2', '1060 geforce gtx nvidia pcie sse2'],
    ['apple a12 gpu', 'a12 apple gpu'],
    ['b[a].b(c)', ' a b c'],
    ['Zeta alpha', 'Zeta alpha'],
  ]],
])('%s', (_, fn, cases) => {
  it.each(cases)('%j -> %j', (given, expected) => expect(fn(given)).toBe(expected));
});
