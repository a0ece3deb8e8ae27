/* Holds one key combination on the root window, as another application's
 * global shortcut would, until it is killed. Usage: hold_hotkey <keysym>
 * [ctrl] [alt] [shift]. Prints "holding" once the grab is in place. */
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int failed = 0;
static int on_error(Display *display, XErrorEvent *error) {
  (void)display;
  failed = error->error_code;
  return 0;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <keysym> [ctrl] [alt] [shift]\n", argv[0]);
    return 2;
  }
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  unsigned int modifiers = 0;
  for (int i = 2; i < argc; ++i) {
    if (!strcmp(argv[i], "ctrl")) modifiers |= ControlMask;
    if (!strcmp(argv[i], "alt")) modifiers |= Mod1Mask;
    if (!strcmp(argv[i], "shift")) modifiers |= ShiftMask;
  }
  KeyCode code = XKeysymToKeycode(display, XStringToKeysym(argv[1]));
  if (code == 0) {
    fprintf(stderr, "unknown key %s\n", argv[1]);
    return 1;
  }
  XSetErrorHandler(on_error);
  /* With and without Caps Lock and Num Lock, as the grabs of a desktop are. */
  const unsigned int locks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
  for (unsigned i = 0; i < 4; ++i)
    XGrabKey(display, code, modifiers | locks[i], DefaultRootWindow(display), True, GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  if (failed) {
    fprintf(stderr, "grab failed: %d\n", failed);
    return 1;
  }
  printf("holding\n");
  fflush(stdout);
  for (;;) pause();
}
