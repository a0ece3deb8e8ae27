/* A desktop panel along the bottom of the screen, as a taskbar would be: a
 * dock window that reserves its height through _NET_WM_STRUT(_PARTIAL), so
 * the window manager leaves it out of the work area. Stays until killed.
 * Usage: bottom_panel <height>. Prints "up" once it is mapped. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <height>\n", argv[0]);
    return 2;
  }
  const long height = strtol(argv[1], NULL, 10);
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const int width = DisplayWidth(display, screen);
  const int bottom = DisplayHeight(display, screen);
  Window panel = XCreateSimpleWindow(display, RootWindow(display, screen), 0, bottom - (int)height, (unsigned)width,
                                     (unsigned)height, 0, 0, 0x404040);
  Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  Atom dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(display, panel, type, XA_ATOM, 32, PropModeReplace, (unsigned char *)&dock, 1);
  long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1};
  XChangeProperty(display, panel, XInternAtom(display, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                  (unsigned char *)strut, 4);
  XChangeProperty(display, panel, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                  PropModeReplace, (unsigned char *)strut, 12);
  XMapWindow(display, panel);
  XSync(display, False);
  printf("up\n");
  fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
  }
}
