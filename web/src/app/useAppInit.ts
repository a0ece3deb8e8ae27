// Start-up work of every window, whatever its route.

import { useEffect } from 'react';
import { normalizeLanguage } from '../i18n/i18n';
import {
  applySyncMessage,
  SETTINGS_CHANNEL,
  SHORTCUT_FIELDS,
  useSettingsStore,
  type SettingsFields,
  type ShortcutField,
} from '../stores/settingsStore';
import { useBackgroundOpacityShortcuts } from '../theme/useBackgroundOpacityShortcuts';
import { useSystemTheme, useThemeInit, useThemeSync } from '../theme/useTheme';
import { log } from '../shell/frontendLog';
import { NotesService } from '../shell/services/notes';
import { followPageVisibility } from '../shell/window/pageVisibility';

export const NOTES_CLEANUP_INTERVAL_MS = 3_600_000;

/** What a message of another window on the settings channel changes here. */
export function settingsFromSyncMessage(data: unknown): Partial<SettingsFields> | null {
  if (typeof data !== 'object' || data === null) return null;
  const message = data as Record<string, unknown>;
  switch (message.type) {
    case 'language-change':
      return typeof message.language === 'string' ? { appLanguage: normalizeLanguage(message.language) } : null;
    case 'shortcuts-change': {
      const shortcuts = message.shortcuts;
      if (typeof shortcuts !== 'object' || shortcuts === null) return null;
      const fields: Partial<Record<ShortcutField, string>> = {};
      for (const field of SHORTCUT_FIELDS) {
        const value = (shortcuts as Record<string, unknown>)[field];
        if (typeof value === 'string') fields[field] = value;
      }
      return fields;
    }
    case 'listen-speed-mode-change':
      return typeof message.listenSpeedMode === 'string' ? { listenSpeedMode: message.listenSpeedMode } : null;
    default:
      return null;
  }
}

function cleanupOldNotes(): Promise<number> {
  return NotesService.cleanupOldNotes(useSettingsStore.getState().autoDeleteDays ?? 0);
}

export function useAppInit(): void {
  useThemeInit();
  useSystemTheme();
  useThemeSync();
  useBackgroundOpacityShortcuts();

  // A hidden window plays no animation.
  useEffect(() => followPageVisibility(), []);

  useEffect(() => {
    let channel: BroadcastChannel | null = null;
    try {
      channel = new BroadcastChannel(SETTINGS_CHANNEL);
      channel.onmessage = (event: MessageEvent) => {
        // The sender has stored the change already; this window only takes it in.
        applySyncMessage(settingsFromSyncMessage(event.data));
      };
    } catch {
      channel = null;
    }
    return () => channel?.close();
  }, []);

  useEffect(() => {
    useSettingsStore.getState().loadSettings();
    cleanupOldNotes().catch((error: unknown) => {
      log.error('[useAppInit] Failed to cleanup old notes:', { error: String(error) });
    });
    // Each run reads the retention of that moment, not the one at start.
    const timer = setInterval(() => {
      cleanupOldNotes().catch(() => {});
    }, NOTES_CLEANUP_INTERVAL_MS);
    return () => clearInterval(timer);
  }, []);
}
