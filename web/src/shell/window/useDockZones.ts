import { useState } from 'react';
import { PanelDockService, type DockZoneChange } from '../services/panelDock';
import { useSubscriptions } from '../subscriptions';

export interface DockZones {
  left: boolean;
  middle: boolean;
  right: boolean;
}

export type { DockZoneChange };

const DOCKED_KINDS = new Set(['context', 'input', 'listen']);

export function nextDockZones(zones: DockZones, change: DockZoneChange): DockZones {
  if (change.dragEnded === true) return { left: false, middle: false, right: false };
  // No event names the left section; it stays as it is.
  if (DOCKED_KINDS.has(change.windowType)) return { ...zones, middle: change.inZone === true };
  return { ...zones, right: change.inZone === true };
}

/** The HUB's highlighted sections while a window is dragged towards its dock. */
export function useDockZones(): DockZones {
  const [zones, setZones] = useState<DockZones>({ left: false, middle: false, right: false });
  useSubscriptions((add) => {
    add(
      PanelDockService.onDockZoneChanged((payload) => {
        if (typeof payload === 'object' && payload !== null) setZones((z) => nextDockZones(z, payload));
      }),
      'dock-zone-changed',
    );
  }, []);
  return zones;
}
