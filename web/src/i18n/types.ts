export const NAMESPACES = [
  'auth_flow',
  'settings',
  'theme_tab',
  'tabs',
  'context',
  'panel',
  'windows',
  'notes',
  'listen',
  'input',
  'activity',
  'shortcuts_tab',
  'import',
  'common',
  'toasts',
  'context_manager',
  'conversations',
  'notes_automatic',
  'ai_models',
  'update_prompt',
  'tutorial',
  'errors',
  'help',
  'training',
  'cursor_private',
] as const;

export type Namespace = (typeof NAMESPACES)[number];

export interface Entries {
  [key: string]: string | Entries;
}

export type Catalogue = Record<Namespace, Entries>;
