// @vitest-environment node
// The head model shipped in public/models is the one the script builds, and
// three.js reads it with the meshes and the morph target the avatar drives.
import { describe, expect, it } from 'vitest';
import * as THREE from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';

// Node's modules and the script, loaded by name so the page's type set needs no Node types.
const load = (name: string): Promise<any> => import(/* @vite-ignore */ name); // eslint-disable-line @typescript-eslint/no-explicit-any

describe('head model', () => {
  it('is built by the script and holds the four meshes at their places', async () => {
    const { readFileSync } = await load('node:fs');
    const shipped: Uint8Array = readFileSync(new URL('../../../public/models/head.glb', import.meta.url));
    const { buildHeadGlb } = await load(new URL('../../../scripts/head-model.mjs', import.meta.url).href);
    const built: Uint8Array = buildHeadGlb();
    expect(built.length).toBe(shipped.length);
    expect(built.every((byte, i) => byte === shipped[i])).toBe(true);

    const buffer = shipped.buffer.slice(shipped.byteOffset, shipped.byteOffset + shipped.byteLength);
    const gltf = await new GLTFLoader().parseAsync(buffer as ArrayBuffer, '');
    const meshes = new Map<string, THREE.Mesh>();
    gltf.scene.traverse((o) => {
      if ((o as THREE.Mesh).isMesh) meshes.set(o.name, o as THREE.Mesh);
    });
    expect([...meshes.keys()].sort()).toEqual(['eyeL', 'eyeR', 'head', 'mouth']);
    expect(meshes.get('eyeL')!.position.toArray()).toEqual([0.49, 1.64, 1.956]);
    expect(meshes.get('eyeR')!.position.toArray()).toEqual([-0.72, 1.64, 1.955]);
    expect(meshes.get('mouth')!.position.toArray()).toEqual([-0.11, 0.47, 2.324]);
    const head = meshes.get('head')!;
    expect(head.morphTargetDictionary).toEqual({ jawOpen: 0 });
    expect(head.morphTargetInfluences).toEqual([0]);
    for (const attribute of ['position', 'normal', 'uv']) expect(head.geometry.getAttribute(attribute)).toBeTruthy();
    // The rest shape, without the jaw's morph.
    const ys = Array.from({ length: head.geometry.getAttribute('position').count }, (_, i) => head.geometry.getAttribute('position').getY(i));
    expect(Math.max(...ys) - Math.min(...ys)).toBeCloseTo(4.22, 2);
    expect((Math.max(...ys) + Math.min(...ys)) / 2).toBeCloseTo(1.86, 2);
  });
});
