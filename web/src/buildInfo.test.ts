// @vitest-environment node
import { describe, expect, it } from 'vitest';

// Node's modules loaded by name so the page's type set needs no Node types.
const load = (name: string): Promise<any> => import(/* @vite-ignore */ name); // eslint-disable-line @typescript-eslint/no-explicit-any

describe('the version the build writes into the page', () => {
  it('is the native project version', async () => {
    const { readFileSync } = await load('node:fs');
    const cmake: string = readFileSync(new URL('../../CMakeLists.txt', import.meta.url), 'utf8');
    const native = /^project\(\s*vorn\s+VERSION\s+(\S+)/m.exec(cmake)?.[1];
    expect(native).toMatch(/^\d+\.\d+\.\d+$/);
    expect(__APP_VERSION__).toBe(native);
  });
});
