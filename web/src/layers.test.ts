// The page's import floors: every relative import of a source under src/ must
// go to its own folder or one its row in layers.txt names, and only the shell's
// floor and its services import the ipc.
import { describe, expect, it } from 'vitest';
import tableText from '../layers.txt?raw';

type Table = Map<string, Set<string>>;

function parseTable(text: string): Table {
  const table: Table = new Map();
  for (const raw of text.split('\n')) {
    const line = raw.replace(/#.*/, '').trim();
    if (line === '') continue;
    const colon = line.indexOf(':');
    if (colon < 0) throw new Error(`a row without a colon: "${line}"`);
    const folder = line.slice(0, colon).trim();
    if (table.has(folder)) throw new Error(`folder "${folder}" has two rows`);
    table.set(folder, new Set(line.slice(colon + 1).split(/\s+/).filter(Boolean)));
  }
  return table;
}

/** The rows that name each other in a circle, empty when there is none. */
function circleIn(table: Table): string[] {
  const state = new Map<string, 'open' | 'done'>();
  const path: string[] = [];
  const visit = (folder: string): string[] => {
    if (state.get(folder) === 'done') return [];
    if (state.get(folder) === 'open') return [...path.slice(path.indexOf(folder)), folder];
    state.set(folder, 'open');
    path.push(folder);
    for (const next of table.get(folder) ?? []) {
      if (next === '*' || next === folder) continue;
      const circle = visit(next);
      if (circle.length > 0) return circle;
    }
    path.pop();
    state.set(folder, 'done');
    return [];
  };
  for (const folder of table.keys()) {
    const circle = visit(folder);
    if (circle.length > 0) return circle;
  }
  return [];
}

function folderOf(path: string, table: Table): string {
  const bare = path.replace(/\.(tsx?|css)$/, '');
  let best: string | null = null;
  for (const row of table.keys()) {
    if (!row.includes('/')) continue;
    if ((bare === row || bare.startsWith(row + '/')) && (best === null || row.length > best.length)) best = row;
  }
  if (best !== null) return best;
  const slash = bare.indexOf('/');
  return slash < 0 ? 'main' : bare.slice(0, slash);
}

/** "a/b/../c" from "a/b" and "../c"; null when it leaves src/. */
function resolve(from: string, spec: string): string | null {
  const parts = from.split('/').slice(0, -1);
  for (const step of spec.split('/')) {
    if (step === '.' || step === '') continue;
    if (step === '..') {
      if (parts.length === 0) return null;
      parts.pop();
    } else parts.push(step);
  }
  return parts.join('/');
}

const IMPORTS = [
  /(?:^|;)\s*(?:import|export)\b[^;]*?\bfrom\s*['"]([^'"]+)['"]/gm,
  /(?:^|;)\s*import\s*['"]([^'"]+)['"]/gm,
  /\bimport\(\s*['"]([^'"]+)['"]\s*\)/g,
];

function importsOf(source: string): string[] {
  return IMPORTS.flatMap((pattern) => [...source.matchAll(pattern)].map((m) => m[1] as string));
}

/** The only folders that import the ipc: every native call goes through a service. */
const IPC_FOLDERS = new Set(['shell', 'shell/services']);

const isTest = (path: string) => /\.(test|bench)\.tsx?$/.test(path);

/** Each import that breaks the rules, as "file -> import (why)". Paths are relative to src/. */
function layerViolations(files: Record<string, string>, table: Table): string[] {
  const found: string[] = [];
  for (const [path, source] of Object.entries(files)) {
    const from = folderOf(path, table);
    const allowed = table.get(from);
    if (allowed === undefined) {
      found.push(`${path}: folder "${from}" has no row`);
      continue;
    }
    for (const spec of importsOf(source)) {
      if (!spec.startsWith('.')) continue;
      const target = resolve(path, spec);
      if (target === null) continue;
      if (target === 'shell/ipc' && !IPC_FOLDERS.has(from)) {
        found.push(`${path} -> ${spec} (the ipc outside shell/ and shell/services)`);
        continue;
      }
      if (isTest(path)) continue;
      const to = folderOf(target, table);
      if (to === from || allowed.has('*') || allowed.has(to)) continue;
      found.push(`${path} -> ${spec} (${from} may not import ${to})`);
    }
  }
  return found.sort();
}

const SOURCES = import.meta.glob<string>(['./**/*.ts', './**/*.tsx'], {
  query: '?raw',
  import: 'default',
  eager: true,
});

const sources = (): Record<string, string> =>
  Object.fromEntries(Object.entries(SOURCES).map(([path, text]) => [path.replace(/^\.\//, ''), text]));

describe('the import floors', () => {
  const table = parseTable(tableText);

  it('holds for every source under src/', () => {
    const files = sources();
    expect(Object.keys(files)).toContain('shell/ipc.ts');
    expect(layerViolations(files, table)).toEqual([]);
  });

  it('has rows that never name each other in a circle', () => {
    expect(circleIn(table)).toEqual([]);
    expect(circleIn(parseTable('a: b\nb: c\nc: a\n'))).toEqual(['a', 'b', 'c', 'a']);
  });

  it('catches an import that runs back up, the ipc outside the floor and the services, and a folder without a row', () => {
    const fixture: Record<string, string> = {
      'shell/ipc.ts': "import { lookup } from '../i18n/i18n';\n",
      'shell/services/notes.ts': "import { invoke } from '../ipc';\n",
      'stores/settingsStore.ts': [
        "import { NotesService } from '../shell/services/notes';",
        "import type { RouteFlags } from '../app/RootSwitch';",
        '',
      ].join('\n'),
      'components/Panel.tsx': [
        'import {',
        '  invoke,',
        "} from '../shell/ipc';",
        "const Lazy = () => import('../windows/listen/ListenWindow');",
        '',
      ].join('\n'),
      'windows/listen/ListenWindow.tsx': "import './listen.css';\nexport { Avatar } from '../practice/Avatar';\n",
      'windows/notes/notes.test.ts': "import { RootSwitch } from '../../app/RootSwitch';\nimport { emit } from '../../shell/ipc';\n",
      'widgets/Clock.tsx': "import { log } from '../shell/frontendLog';\n",
      'shell/window/useDockZones.ts': "import { listenToCurrentWindow } from '../ipc';\n",
    };
    expect(layerViolations(fixture, table)).toEqual([
      'components/Panel.tsx -> ../shell/ipc (the ipc outside shell/ and shell/services)',
      'components/Panel.tsx -> ../windows/listen/ListenWindow (components may not import windows)',
      'shell/window/useDockZones.ts -> ../ipc (the ipc outside shell/ and shell/services)',
      'stores/settingsStore.ts -> ../app/RootSwitch (stores may not import app)',
      'widgets/Clock.tsx: folder "widgets" has no row',
      'windows/notes/notes.test.ts -> ../../shell/ipc (the ipc outside shell/ and shell/services)',
    ]);
  });

  it('puts a room and its file beside the rest of their folder', () => {
    const fixture: Record<string, string> = {
      'i18n/useI18n.ts': "import { useSettingsStore } from '../stores/settingsStore';\n",
      'i18n/i18n.ts': "import { useSettingsStore } from '../stores/settingsStore';\n",
      'shell/frontendLog.ts': "import { NotesService } from './services/notes';\n",
      'shell/services/notes.ts': "import { log } from '../frontendLog';\n",
    };
    expect(layerViolations(fixture, table)).toEqual([
      'i18n/i18n.ts -> ../stores/settingsStore (i18n may not import stores)',
      'shell/frontendLog.ts -> ./services/notes (shell may not import shell/services)',
    ]);
  });
});
