import { invokeCommand, listenToCurrentWindow, type UnlistenFn } from '../ipc';

export type DockWindowKind = 'context' | 'input' | 'listen';

export interface DockStateReply {
  context: boolean;
  input: boolean;
  listen: boolean;
}

/** A window dragged into or out of one of the HUB's dock sections, as the core tells this window. */
export interface DockZoneChange {
  windowType: string;
  inZone: boolean;
  isDocked?: boolean;
  dragEnded?: boolean;
}

/** Pointer positions are physical pixels: screen coordinates times the device pixel ratio. */
export const PanelDockService = {
  getState: () => invokeCommand<DockStateReply>('dock_get_state'),
  dragStart: (window: DockWindowKind, x: number, y: number) =>
    invokeCommand('dock_drag_start', { window, mouseX: x, mouseY: y }),
  dragMove: (window: DockWindowKind, x: number, y: number) =>
    invokeCommand('dock_drag_move', { window, mouseX: x, mouseY: y }),
  dragEnd: (window: DockWindowKind) => invokeCommand('dock_drag_end', { window }),
  reflow: () => invokeCommand('dock_reflow'),
  onDockZoneChanged: (callback: (change: DockZoneChange) => void): Promise<UnlistenFn> =>
    listenToCurrentWindow<DockZoneChange>('dock-zone-changed', (e) => callback(e.payload)),
};
