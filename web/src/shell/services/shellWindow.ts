// The shell's own window, process and dialog commands, each checked by the
// shell against the permission table. They act on the calling window: the
// shell knows which web view sent the call, so no label travels with it.

import { invoke } from '../ipc';

/** Physical pixels. */
export interface PhysicalSize {
  width: number;
  height: number;
}

/** Physical pixels. */
export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface Monitor {
  name: string | null;
  position: PhysicalPosition;
  size: PhysicalSize;
  scaleFactor: number;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
}

export const ShellWindow = {
  innerSize: () => invoke<PhysicalSize>('plugin:window|inner_size'),
  outerSize: () => invoke<PhysicalSize>('plugin:window|outer_size'),
  innerPosition: () => invoke<PhysicalPosition>('plugin:window|inner_position'),
  outerPosition: () => invoke<PhysicalPosition>('plugin:window|outer_position'),
  scaleFactor: () => invoke<number>('plugin:window|scale_factor'),
  /** Logical points. */
  setSize: (width: number, height: number) =>
    invoke<null>('plugin:window|set_size', { width, height }),
  /** Logical points. */
  setPosition: (x: number, y: number) => invoke<null>('plugin:window|set_position', { x, y }),
  /** Physical pixels, as the monitors and the inner size report them. */
  setPhysicalSize: (width: number, height: number) =>
    invoke<null>('plugin:window|set_size', { width, height, physical: true }),
  /** Physical pixels. */
  setPhysicalPosition: (x: number, y: number) =>
    invoke<null>('plugin:window|set_position', { x, y, physical: true }),
  show: () => invoke<null>('plugin:window|show'),
  hide: () => invoke<null>('plugin:window|hide'),
  center: () => invoke<null>('plugin:window|center'),
  startDragging: () => invoke<null>('plugin:window|start_dragging'),
  currentMonitor: () => invoke<Monitor | null>('plugin:window|current_monitor'),
  primaryMonitor: () => invoke<Monitor | null>('plugin:window|primary_monitor'),
};

export const ShellProcess = {
  restart: () => invoke<null>('plugin:process|restart'),
};

export const ShellDialog = {
  /** A path, several paths, or null when the user cancelled. */
  open: (options: OpenDialogOptions = {}) =>
    invoke<string | string[] | null>('plugin:dialog|open', { ...options }),
};
