import { invoke } from '../ipc';

/** Pointer positions are physical pixels: screen coordinates times the device pixel ratio. */
export const HudDragService = {
  dragStart: (x: number, y: number) => invoke<null>('hud_drag_start', { mouseX: x, mouseY: y }),
  dragMove: (x: number, y: number) => invoke<null>('hud_drag_move', { mouseX: x, mouseY: y }),
  dragEnd: () => invoke<null>('hud_drag_end'),
};
