// Builds the practice avatar's head, a glTF binary of four meshes: the head
// (positions, normals, texture coordinates, one morph target "jawOpen"), the
// two eyes "eyeL" and "eyeR", and the "mouth", placed where the avatar
// expects them. Run from web/: `node scripts/head-model.mjs` writes
// public/models/head.glb; with `--stdout` the bytes go to standard output.
import { writeFileSync } from 'node:fs';

const HEAD_CENTRE_Y = 1.86;
const HEAD_HALF_HEIGHT = 4.22 / 2;
const EYE_L = [0.49, 1.64, 1.956];
const EYE_R = [-0.72, 1.64, 1.955];
const MOUTH = [-0.11, 0.47, 2.324];

const round = (v) => Math.round(v * 1e5) / 1e5;

/** An ellipsoid grid: positions, normals, uvs and indices; `shape` may move each point. */
function grid(rows, cols, shape) {
  const positions = [];
  const uvs = [];
  for (let i = 0; i <= rows; i++) {
    const theta = (Math.PI * i) / rows;
    for (let j = 0; j <= cols; j++) {
      const phi = (2 * Math.PI * j) / cols;
      const dir = [Math.sin(theta) * Math.sin(phi), Math.cos(theta), Math.sin(theta) * Math.cos(phi)];
      positions.push(...shape(dir, phi).map(round));
      uvs.push(round(j / cols), round(i / rows));
    }
  }
  const indices = [];
  for (let i = 0; i < rows; i++) {
    for (let j = 0; j < cols; j++) {
      const a = i * (cols + 1) + j;
      const b = a + cols + 1;
      indices.push(a, b, a + 1, a + 1, b, b + 1);
    }
  }
  return { positions, uvs, indices, normals: normalsOf(positions, indices) };
}

function normalsOf(positions, indices) {
  const n = new Array(positions.length).fill(0);
  for (let t = 0; t < indices.length; t += 3) {
    const [a, b, c] = [indices[t], indices[t + 1], indices[t + 2]];
    const p = (k) => positions.slice(3 * k, 3 * k + 3);
    const [pa, pb, pc] = [p(a), p(b), p(c)];
    const u = [pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]];
    const v = [pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]];
    const f = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]];
    for (const k of [a, b, c]) for (let d = 0; d < 3; d++) n[3 * k + d] += f[d];
  }
  for (let k = 0; k < n.length; k += 3) {
    const len = Math.hypot(n[k], n[k + 1], n[k + 2]) || 1;
    n[k] = round(n[k] / len);
    n[k + 1] = round(n[k + 1] / len);
    n[k + 2] = round(n[k + 2] / len);
  }
  return n;
}

const smooth = (e0, e1, x) => {
  const t = Math.min(1, Math.max(0, (x - e0) / (e1 - e0)));
  return t * t * (3 - 2 * t);
};

function headShape([x, y, z], phi) {
  const Y = HEAD_CENTRE_Y + HEAD_HALF_HEIGHT * y;
  const front = Math.max(0, Math.cos(phi)) ** 4;
  // The lower face comes forward to the mouth; the back of the head is rounder.
  const muzzle = 0.75 * Math.exp(-(((Y - 0.47) / 0.6) ** 2)) * front;
  const Z = z > 0 ? 2.0 * z + muzzle : 1.9 * z;
  return [1.45 * x, Y, Z];
}

function jawOpen(positions, cols) {
  const deltas = [];
  for (let k = 0; k < positions.length; k += 3) {
    const [X, Y, Z] = [positions[k], positions[k + 1], positions[k + 2]];
    const j = (k / 3) % (cols + 1);
    const phi = (2 * Math.PI * j) / cols;
    const weight = Z > 0 ? smooth(0.9, 0.2, Y) * Math.max(0, Math.cos(phi)) ** 2 : 0;
    void X;
    deltas.push(0, round(-0.35 * weight), round(0.05 * weight));
  }
  return deltas;
}

export function buildHeadGlb() {
  const head = grid(32, 48, headShape);
  const morph = jawOpen(head.positions, 48);
  const sphere = (rx, ry, rz) => grid(8, 12, ([x, y, z]) => [rx * x, ry * y, rz * z]);
  const eye = sphere(0.2, 0.2, 0.12);
  const mouth = sphere(0.42, 0.1, 0.1);

  const chunks = [];
  const views = [];
  const accessors = [];
  let offset = 0;
  const add = (array, type, component, target, withBounds) => {
    const bytes =
      component === 5126 ? new Uint8Array(new Float32Array(array).buffer) : new Uint8Array(new Uint16Array(array).buffer);
    const padded = new Uint8Array(Math.ceil(bytes.length / 4) * 4);
    padded.set(bytes);
    views.push({ buffer: 0, byteOffset: offset, byteLength: bytes.length, target });
    chunks.push(padded);
    offset += padded.length;
    const size = { SCALAR: 1, VEC2: 2, VEC3: 3 }[type];
    const accessor = { bufferView: views.length - 1, componentType: component, count: array.length / size, type };
    if (withBounds) {
      const min = [Infinity, Infinity, Infinity].slice(0, size);
      const max = [-Infinity, -Infinity, -Infinity].slice(0, size);
      for (let i = 0; i < array.length; i++) {
        min[i % size] = Math.min(min[i % size], array[i]);
        max[i % size] = Math.max(max[i % size], array[i]);
      }
      accessor.min = min.map((v) => Math.fround(v));
      accessor.max = max.map((v) => Math.fround(v));
    }
    accessors.push(accessor);
    return accessors.length - 1;
  };
  const primitive = (mesh, morphDeltas) => {
    const p = {
      attributes: {
        POSITION: add(mesh.positions, 'VEC3', 5126, 34962, true),
        NORMAL: add(mesh.normals, 'VEC3', 5126, 34962, false),
        TEXCOORD_0: add(mesh.uvs, 'VEC2', 5126, 34962, false),
      },
      indices: add(mesh.indices, 'SCALAR', 5123, 34963, false),
    };
    if (morphDeltas) p.targets = [{ POSITION: add(morphDeltas, 'VEC3', 5126, 34962, true) }];
    return p;
  };
  const meshes = [
    { name: 'head', primitives: [primitive(head, morph)], weights: [0], extras: { targetNames: ['jawOpen'] } },
    { name: 'eyeL', primitives: [primitive(eye)] },
    { name: 'eyeR', primitives: [primitive(eye)] },
    { name: 'mouth', primitives: [primitive(mouth)] },
  ];
  const nodes = [
    { name: 'head', mesh: 0 },
    { name: 'eyeL', mesh: 1, translation: EYE_L },
    { name: 'eyeR', mesh: 2, translation: EYE_R },
    { name: 'mouth', mesh: 3, translation: MOUTH },
  ];
  const json = {
    asset: { version: '2.0', generator: 'vorn head-model' },
    scene: 0,
    scenes: [{ nodes: [0, 1, 2, 3] }],
    nodes,
    meshes,
    accessors,
    bufferViews: views,
    buffers: [{ byteLength: offset }],
  };
  const jsonBytes = new TextEncoder().encode(JSON.stringify(json));
  const jsonPadded = new Uint8Array(Math.ceil(jsonBytes.length / 4) * 4).fill(0x20);
  jsonPadded.set(jsonBytes);
  const total = 12 + 8 + jsonPadded.length + 8 + offset;
  const out = new Uint8Array(total);
  const view = new DataView(out.buffer);
  view.setUint32(0, 0x46546c67, true);
  view.setUint32(4, 2, true);
  view.setUint32(8, total, true);
  view.setUint32(12, jsonPadded.length, true);
  view.setUint32(16, 0x4e4f534a, true);
  out.set(jsonPadded, 20);
  let at = 20 + jsonPadded.length;
  view.setUint32(at, offset, true);
  view.setUint32(at + 4, 0x004e4942, true);
  at += 8;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

if (process.argv[1] && process.argv[1].endsWith('head-model.mjs')) {
  const bytes = buildHeadGlb();
  if (process.argv.includes('--stdout')) process.stdout.write(bytes);
  else writeFileSync(new URL('../public/models/head.glb', import.meta.url), bytes);
}
