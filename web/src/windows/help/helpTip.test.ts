// @vitest-environment node
import { describe, expect, it } from 'vitest';

// Node's modules loaded by name so the page's type set needs no Node types.
const load = (name: string): Promise<any> => import(/* @vite-ignore */ name); // eslint-disable-line @typescript-eslint/no-explicit-any

describe('the help tip face', () => {
  it('loads a font the app ships, with its licence beside it', async () => {
    const { existsSync, readFileSync } = await load('node:fs');
    const file = (path: string) => new URL(path, import.meta.url);
    const css: string = readFileSync(file('./helpTip.css'), 'utf8');
    const urls = [...css.matchAll(/url\('\/fonts\/([^']+)'\)/g)].map((m) => m[1] as string);
    expect(urls).not.toHaveLength(0);
    for (const name of urls) {
      expect(existsSync(file(`../../../public/fonts/${name}`)), name).toBe(true);
      const family = name.replace(/-[^-]+$/, '');
      expect(existsSync(file(`../../../public/fonts/${family}-LICENSE.txt`)), family).toBe(true);
    }
    expect(css).toMatch(/\.help-tip\s*\{[^}]*font-family:\s*'Comic Neue'/);
  });
});
