// The head drawn in text: a small glTF head rendered off screen with three.js,
// then shown as a grid of glyphs whose ink follows the scene's brightness.

import { useEffect, useRef, type RefObject } from 'react';
import * as THREE from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { isPageHidden, onPageVisibility } from '../../shell/window/pageVisibility';
import { isSoftwareRenderer, type AvatarFailure } from './avatarKinds';
import { CELL_H, CELL_W, GLYPH_FONT, GLYPHS, measureInks, pickGlyphs } from './glyphRamp';
import { cssColour, INITIAL_POSE, luma, smoothPose, SpeedWatch, approach, RATES, targetPose, type HeadState } from './headPose';

export interface HeadAvatarProps {
  state: HeadState;
  level?: number;
  levelRef?: RefObject<number>;
  anchor?: number;
  active?: boolean;
  dim?: boolean;
  onReady?: () => void;
  onFail?: (reason: AvatarFailure) => void;
}

const MODEL_URL = '/models/head.glb';
const HEAD_HEIGHT = 4.22;
const HEAD_SHARE = 0.64;
const HEAD_CENTRE_Y = 1.86;
const FALLBACK_COLOUR: [number, number, number] = [0.07, 0.09, 0.15];

const VERTEX = `varying vec2 vUv; void main() { vUv = uv; gl_Position = vec4(position.xy, 0.0, 1.0); }`;
const FRAGMENT = `
precision highp float;
varying vec2 vUv;
uniform sampler2D scene;
uniform sampler2D atlas;
uniform vec2 grid;
uniform vec3 colour;
uniform float invert;
float lumaOf(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
void main() {
  vec2 cell = floor(vUv * grid);
  vec2 centre = (cell + 0.5) / grid;
  vec2 off = 0.22 / grid;
  vec4 s = (texture2D(scene, centre + vec2(-off.x, -off.y)) + texture2D(scene, centre + vec2(off.x, -off.y)) +
            texture2D(scene, centre + vec2(-off.x, off.y)) + texture2D(scene, centre + vec2(off.x, off.y))) * 0.25;
  float coverage = s.a;
  if (coverage < 0.3) discard;
  float lum = lumaOf(s.rgb) / max(coverage, 0.001);
  vec4 blurred = texture2D(scene, centre, 3.0);
  float blur = lumaOf(blurred.rgb) / max(blurred.a, 0.001);
  lum += 1.6 * (lum - blur);
  lum = clamp(pow(clamp(lum, 0.0, 1.0), 0.85) * 1.35, 0.0, 1.0);
  float density = invert > 0.5 ? 1.0 - lum : lum;
  density = max(density, 0.85 * (1.0 - smoothstep(0.35, 0.95, coverage)));
  float d = fract(52.9829189 * fract(dot(cell, vec2(0.06711056, 0.00583715))));
  float index = clamp(floor(density * 27.0 + d), 0.0, 27.0);
  vec2 inCell = fract(vUv * grid);
  float a = texture2D(atlas, vec2((index + inCell.x) / 28.0, inCell.y)).a;
  gl_FragColor = vec4(colour * a * 0.92, a * 0.92);
}`;

function buildAtlas(): THREE.CanvasTexture {
  const cell = document.createElement('canvas');
  cell.width = CELL_W;
  cell.height = CELL_H;
  const glyphs = pickGlyphs(measureInks(cell.getContext('2d', { willReadFrequently: true })!));
  const atlas = document.createElement('canvas');
  atlas.width = GLYPHS * CELL_W;
  atlas.height = CELL_H;
  const context = atlas.getContext('2d')!;
  context.font = GLYPH_FONT;
  context.fillStyle = '#fff';
  context.textAlign = 'center';
  context.textBaseline = 'middle';
  glyphs.forEach((glyph, i) => context.fillText(glyph, i * CELL_W + CELL_W / 2, CELL_H / 2));
  const texture = new THREE.CanvasTexture(atlas);
  texture.minFilter = THREE.LinearFilter;
  texture.magFilter = THREE.LinearFilter;
  texture.generateMipmaps = false;
  texture.colorSpace = THREE.NoColorSpace;
  texture.flipY = true;
  return texture;
}

export function HeadAvatar({ state, level = 0, levelRef, anchor = 0.5, active = true, dim = false, onReady, onFail }: HeadAvatarProps) {
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const props = useRef({ state, level, levelRef, anchor });
  props.current = { state, level, levelRef, anchor };
  const callbacks = useRef({ onReady, onFail });
  callbacks.current = { onReady, onFail };
  const runtime = useRef<{ start: () => void; stop: () => void } | null>(null);
  const activeRef = useRef(active);
  activeRef.current = active;

  useEffect(() => {
    const canvas = canvasRef.current!;
    let failed = false;
    const fail = (reason: AvatarFailure) => {
      if (failed) return;
      failed = true;
      callbacks.current.onFail?.(reason);
    };
    let renderer: THREE.WebGLRenderer;
    try {
      renderer = new THREE.WebGLRenderer({ canvas, alpha: true, antialias: false, premultipliedAlpha: true, powerPreference: 'low-power' });
    } catch {
      fail('webgl');
      return;
    }
    const gl = renderer.getContext();
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const name = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
    if (isSoftwareRenderer(name, window.__VORN_ENV__?.glRenderer)) {
      renderer.dispose();
      renderer.forceContextLoss();
      fail('software');
      return;
    }

    const scene = new THREE.Scene();
    scene.add(new THREE.AmbientLight(0xffffff, 0.35));
    const key = new THREE.DirectionalLight(0xffffff, 1.2);
    scene.add(key);
    for (const at of [new THREE.Vector3(4, 1.5, 4), new THREE.Vector3(3.5, 2.5, -4)]) {
      const fill = new THREE.DirectionalLight(0xffffff, 0.5);
      fill.position.copy(at);
      scene.add(fill);
    }
    const outer = new THREE.Group();
    outer.position.set(0, -0.4, 0);
    outer.rotation.order = 'YXZ';
    const inner = new THREE.Group();
    inner.position.set(0.11, 0.4, 0);
    outer.add(inner);
    scene.add(outer);
    const camera = new THREE.PerspectiveCamera(24, 1, 0.1, 100);
    const distance = HEAD_HEIGHT / HEAD_SHARE / 2 / Math.tan(THREE.MathUtils.degToRad(12));
    camera.position.set(0, HEAD_CENTRE_Y + 0.15, distance);
    camera.lookAt(0, HEAD_CENTRE_Y + 0.15, 0);

    const atlas = buildAtlas();
    let target = new THREE.WebGLRenderTarget(1, 1, { generateMipmaps: true, minFilter: THREE.LinearMipmapLinearFilter, depthBuffer: true });
    const material = new THREE.ShaderMaterial({
      vertexShader: VERTEX,
      fragmentShader: FRAGMENT,
      uniforms: {
        scene: { value: target.texture },
        atlas: { value: atlas },
        grid: { value: new THREE.Vector2(1, 1) },
        colour: { value: new THREE.Vector3(...FALLBACK_COLOUR) },
        invert: { value: 0 },
      },
      transparent: true,
      blending: THREE.CustomBlending,
      blendSrc: THREE.OneFactor,
      blendDst: THREE.OneMinusSrcAlphaFactor,
      depthTest: false,
    });
    const quadGeometry = new THREE.PlaneGeometry(2, 2);
    const quad = new THREE.Mesh(quadGeometry, material);
    const quadScene = new THREE.Scene();
    quadScene.add(quad);
    const quadCamera = new THREE.OrthographicCamera(-1, 1, 1, -1, 0, 1);

    let aspect = 1;
    const resize = () => {
      const width = Math.max(1, canvas.clientWidth);
      const height = Math.max(1, canvas.clientHeight);
      const ratio = Math.max(1, Math.min(window.devicePixelRatio || 1, 2, Math.sqrt(2_600_000 / (width * height))));
      renderer.setPixelRatio(ratio);
      renderer.setSize(width, height, false);
      const columns = Math.ceil(width / 4);
      const rows = Math.ceil(height / 7);
      target.dispose();
      target = new THREE.WebGLRenderTarget(3 * columns, 3 * rows, { generateMipmaps: true, minFilter: THREE.LinearMipmapLinearFilter, depthBuffer: true });
      material.uniforms.scene!.value = target.texture;
      (material.uniforms.grid!.value as THREE.Vector2).set(columns, rows);
      aspect = width / height;
      camera.aspect = aspect;
      camera.updateProjectionMatrix();
    };
    resize();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(resize) : null;
    observer?.observe(canvas);

    const reduced = window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
    let head: THREE.Mesh | null = null;
    let mouth: THREE.Object3D | null = null;
    const eyes: { node: THREE.Object3D; rest: THREE.Vector3 }[] = [];
    const owned: (THREE.BufferGeometry | THREE.Material)[] = [];
    let pose = { ...INITIAL_POSE };
    let smoothLevel = 0;
    let smoothAnchor = props.current.anchor;
    let raf = 0;
    let last = 0;
    let clock = 0;
    let frames = 0;
    let invert = 0;
    const watch = new SpeedWatch();
    let running = false;

    // A hidden window asks for no frame; the loop starts again once it shows,
    // its first frame timed afresh so the hidden spell is not a slow frame.
    let asleep = false;
    const tick = (now: number) => {
      if (!running) return;
      if (isPageHidden()) {
        asleep = true;
        return;
      }
      raf = requestAnimationFrame(tick);
      if (last !== 0 && now - last < watch.interval - 2) return;
      const gap = last === 0 ? 1000 / 60 : now - last;
      if (last !== 0 && !watch.frame(gap)) {
        stop();
        fail('slow');
        return;
      }
      last = now;
      const dt = Math.min(0.1, gap / 1000);
      clock = reduced ? 3 : clock + dt;
      const p = props.current;
      const wanted = p.levelRef?.current ?? p.level;
      smoothLevel = approach(smoothLevel, wanted, RATES.level, dt);
      smoothAnchor = approach(smoothAnchor, p.anchor, RATES.anchor, dt);
      pose = smoothPose(pose, targetPose(p.state, clock, smoothLevel), dt);
      outer.rotation.set(pose.pitch, pose.yaw, pose.roll);
      outer.position.x = (smoothAnchor - 0.5) * (HEAD_HEIGHT / HEAD_SHARE) * aspect;
      key.position.set(5 * Math.sin(pose.light), 3.5, 5 * Math.cos(pose.light) + 2);
      if (head?.morphTargetInfluences) head.morphTargetInfluences[0] = pose.mouth;
      if (mouth) {
        mouth.visible = pose.mouth > 0.06;
        mouth.scale.y = 0.1 + 0.9 * pose.mouth;
        mouth.position.y = 0.47 - 0.13 * pose.mouth;
      }
      for (const eye of eyes) {
        eye.node.scale.y = Math.max(0.08, 1 - 0.92 * pose.blink);
        eye.node.position.set(eye.rest.x + 0.05 * pose.lookX, eye.rest.y + 0.035 * pose.lookY, eye.rest.z);
      }
      if (frames % 30 === 0) {
        const colour = cssColour(getComputedStyle(canvas).color) ?? FALLBACK_COLOUR;
        (material.uniforms.colour!.value as THREE.Vector3).set(...colour);
        invert = luma(colour) < 0.5 ? 1 : 0;
        material.uniforms.invert!.value = invert;
      }
      frames += 1;
      renderer.setRenderTarget(target);
      renderer.setClearColor(0x000000, 0);
      renderer.clear();
      renderer.render(scene, camera);
      renderer.setRenderTarget(null);
      renderer.clear();
      renderer.render(quadScene, quadCamera);
    };
    const start = () => {
      if (running || failed || !head) return;
      running = true;
      last = 0;
      raf = requestAnimationFrame(tick);
    };
    const stop = () => {
      running = false;
      asleep = false;
      cancelAnimationFrame(raf);
    };
    const stopFollowing = onPageVisibility((hidden) => {
      if (hidden || !running || !asleep) return;
      asleep = false;
      last = 0;
      raf = requestAnimationFrame(tick);
    });
    runtime.current = { start, stop };

    let disposed = false;
    new GLTFLoader().load(
      MODEL_URL,
      (gltf) => {
        if (disposed) return;
        gltf.scene.traverse((object) => {
          const mesh = object as THREE.Mesh;
          if (!mesh.isMesh) return;
          owned.push(mesh.geometry);
          if (mesh.name === 'mouth' || mesh.name === 'eyeL' || mesh.name === 'eyeR') {
            mesh.material = new THREE.MeshBasicMaterial({ color: 0x000000 });
            if (mesh.name === 'mouth') mouth = mesh;
            else eyes.push({ node: mesh, rest: mesh.position.clone() });
          } else {
            mesh.material = new THREE.MeshLambertMaterial({ color: 0xffffff });
            head = mesh;
          }
          owned.push(mesh.material as THREE.Material);
        });
        inner.add(gltf.scene);
        callbacks.current.onReady?.();
        if (activeRef.current) start();
      },
      undefined,
      () => {
        if (!disposed) fail('model');
      },
    );

    return () => {
      disposed = true;
      stop();
      stopFollowing();
      observer?.disconnect();
      target.dispose();
      atlas.dispose();
      material.dispose();
      quadGeometry.dispose();
      for (const thing of owned) thing.dispose();
      renderer.dispose();
      renderer.forceContextLoss();
      runtime.current = null;
    };
  }, []);

  useEffect(() => {
    if (active) runtime.current?.start();
    else runtime.current?.stop();
  }, [active]);

  return (
    <canvas
      ref={canvasRef}
      data-view="practice-head"
      className="h-full w-full text-[var(--theme-text)]"
      style={{ opacity: dim ? 0.12 : 1, transition: 'opacity 500ms' }}
    />
  );
}

export default HeadAvatar;
