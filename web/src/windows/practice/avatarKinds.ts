// What the avatar shows and why its head may not run, shared by the avatar and
// the lazily loaded head.

export type AvatarState = 'idle' | 'speaking' | 'thinking' | 'listening';
export type AvatarFailure = 'webgl' | 'software' | 'model' | 'slow';

const SOFTWARE = /swiftshader|llvmpipe|softpipe|software|basic render|warp/i;

/** Whether any of the renderer names is a software rasteriser's. */
export function isSoftwareRenderer(...names: (string | null | undefined)[]): boolean {
  return names.some((name) => typeof name === 'string' && SOFTWARE.test(name));
}
