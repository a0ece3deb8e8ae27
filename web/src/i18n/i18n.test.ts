import { describe, expect, it } from 'vitest';
import {
  format,
  isRightToLeft,
  isSupportedLanguage,
  LANGUAGES,
  loadLanguage,
  lookup,
  lookupIn,
  normalizeLanguage,
  type Catalogue,
} from './i18n';
import { NAMESPACES } from './types';

function catalogue(partial: Partial<Record<string, object>>): Catalogue {
  return Object.fromEntries(NAMESPACES.map((ns) => [ns, partial[ns] ?? {}])) as Catalogue;
}

const fixtures = new Map<string, Catalogue>([
  ['fr', catalogue({ windows: { listen_title: 'Écouter', nested: { deep: 'Profond' } }, common: { ok: 'OK' } })],
  ['ja', catalogue({ windows: { nested: { deep: '深い' } } })],
]);

describe('lookupIn', () => {
  it.each([
    ['a text of the language', 'ja', 'windows', 'nested.deep', undefined, '深い'],
    ['a key missing in Japanese gives French', 'ja', 'windows', 'listen_title', undefined, 'Écouter'],
    ['a language not loaded gives French', 'de', 'windows', 'listen_title', undefined, 'Écouter'],
    ['missing everywhere gives the fallback', 'ja', 'windows', 'nope', 'Transparency', 'Transparency'],
    ['missing everywhere without fallback gives the key', 'ja', 'windows', 'nope', undefined, 'nope'],
    ['a key that leads to an object is missing', 'fr', 'windows', 'nested', 'F', 'F'],
    ['a path through a text is missing', 'fr', 'windows', 'listen_title.x', undefined, 'listen_title.x'],
    ['an unknown namespace is missing', 'fr', 'nowhere', 'ok', undefined, 'ok'],
  ])('%s', (_name, language, ns, key, fallback, expected) => {
    expect(lookupIn(fixtures, language, ns, key, fallback)).toBe(expected);
  });
});

describe('languages', () => {
  it('lists the twelve codes in order, two of them right to left', () => {
    expect(LANGUAGES.map((l) => l.code)).toEqual([
      'fr', 'en', 'es', 'de', 'it', 'pt', 'ja', 'zh', 'hi', 'fa', 'ar', 'is',
    ]);
    expect(LANGUAGES.filter((l) => isRightToLeft(l.code)).map((l) => l.code)).toEqual(['fa', 'ar']);
  });

  it.each([
    ['de', true, 'de'],
    ['klingon', false, 'en'],
    ['', false, 'en'],
    [null, false, 'en'],
    ['FR', false, 'en'],
  ])('%j supported %s, normalised to %s', (code, supported, normalized) => {
    expect(isSupportedLanguage(code)).toBe(supported);
    expect(normalizeLanguage(code)).toBe(normalized);
  });
});

describe('format', () => {
  it('fills both placeholder forms and leaves unknown ones', () => {
    expect(format('v{{version}} at {{progress}}%', { version: '1.3.4', progress: 40 })).toBe('v1.3.4 at 40%');
    expect(format('{count} notes, {other}', { count: 3 })).toBe('3 notes, {other}');
  });
});

describe('the shipped catalogues', () => {
  type Tree = { [key: string]: string | Tree };
  function keys(tree: Tree, prefix = ''): string[] {
    return Object.entries(tree).flatMap(([k, v]) =>
      typeof v === 'string' ? [`${prefix}${k}`] : keys(v, `${prefix}${k}.`),
    );
  }
  function texts(tree: Tree): string[] {
    return Object.values(tree).flatMap((v) => (typeof v === 'string' ? [v] : texts(v)));
  }

  it('gives Italian once its catalogue has loaded, French before', async () => {
    expect(lookup('it', 'windows', 'listen_title')).not.toBe('Ascolta');
    await loadLanguage('it');
    expect(lookup('it', 'windows', 'listen_title')).toBe('Ascolta');
  });

  it('all hold the same namespaces and keys as French, none empty, placeholders kept', async () => {
    const french = (await import('./locales/fr')).default as unknown as Tree;
    const frenchKeys = keys(french);
    for (const { code } of LANGUAGES) {
      await loadLanguage(code);
      const own = (await import(`./locales/${code}.ts`)).default as unknown as Tree;
      expect(Object.keys(own), code).toEqual([...NAMESPACES]);
      expect(keys(own), code).toEqual(frenchKeys);
      expect(texts(own).filter((t) => t.trim() === ''), code).toEqual([]);
      expect(lookup(code, 'errors', 'toast_title'), code).toContain('{{type}}');
    }
  });

});
