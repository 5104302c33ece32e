// x11_window: pokes a real X window for the real-window test.
//   x11_window check WINDOW [MARKERS]   screenshots the window and checks the demo's colours
//   x11_window save WINDOW FILE   screenshots the window into FILE (a binary PPM, for frame_match)
//   x11_window close WINDOW   sends WM_DELETE_WINDOW, as a window manager's close button does
//   x11_window flood WINDOW COUNT   moves the real pointer COUNT times over the window, at once
//   x11_window watch   stands in for a user's desktop: a window over the whole screen with the
//                      input focus; prints a line when it starts and one for every key, button
//                      and pointer motion it gets and for every window another client
//                      creates, shows and destroys
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "screenshot_check.h"

namespace {

int Close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  if (XSendEvent(display, window, False, NoEventMask, &event) == 0) {
    std::fprintf(stderr, "XSendEvent failed\n");
    return 1;
  }
  XSync(display, False);
  return 0;
}

// Through XTest, as a real mouse would: each fake motion moves the server's pointer by one pixel
// to and fro inside the window, so each one reaches the window as a MotionNotify. The requests
// go out in one stream and the server has dealt with all of them when this returns.
int Flood(Display* display, Window window, long count) {
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (XTestQueryExtension(display, &event_base, &error_base, &major, &minor) == 0) {
    std::fprintf(stderr, "the X server has no XTest extension\n");
    return 1;
  }
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0) return 1;
  int x = 0;
  int y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, attributes.root, attributes.width / 2,
                        attributes.height / 2, &x, &y, &child);
  const int screen = XScreenNumberOfScreen(attributes.screen);
  for (long i = 0; i < count; ++i) {
    XTestFakeMotionEvent(display, screen, x + static_cast<int>(i % 2), y, CurrentTime);
  }
  XSync(display, False);
  return 0;
}

// Screenshots the window with XGetImage: one request, so one whole presented frame.
bool Grab(Display* display, Window window, Screenshot& shot) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
  shot.width = attributes.width;
  shot.height = attributes.height;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(shot.width),
                            static_cast<unsigned>(shot.height), AllPlanes, ZPixmap);
  if (image == nullptr) {
    std::fprintf(stderr, "XGetImage failed\n");
    return false;
  }
  shot.pixels.reserve(static_cast<size_t>(shot.width) * static_cast<size_t>(shot.height));
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      shot.pixels.push_back({static_cast<unsigned>((p & image->red_mask) >> 16U),
                             static_cast<unsigned>((p & image->green_mask) >> 8U),
                             static_cast<unsigned>(p & image->blue_mask)});
    }
  }
  XDestroyImage(image);
  return true;
}

// Runs the demo's screenshot check on the window.
int Check(Display* display, Window window, int expected_markers) {
  Screenshot shot;
  if (!Grab(display, window, shot)) return 1;
  return CheckDemoScreenshot(shot, expected_markers) ? 0 : 1;
}

int Save(Display* display, Window window, const char* path) {
  Screenshot shot;
  return Grab(display, window, shot) && WritePpm(shot, path) ? 0 : 1;
}

// Runs until killed or until the server goes. Every window another client creates is a child of
// the root, so the root's substructure events show each one; input goes to the focused window or
// the one under the pointer, and this one covers the screen and has the focus. Each line is
// flushed at once: the test reads them while this runs.
int Watch(Display* display) {
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;  // placed as asked, as a desktop's background is
  attributes.event_mask =
      KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
  const Window own =
      XCreateWindow(display, root, 0, 0, static_cast<unsigned>(DisplayWidth(display, screen)),
                    static_cast<unsigned>(DisplayHeight(display, screen)), 0, CopyFromParent,
                    InputOutput, nullptr, CWOverrideRedirect | CWEventMask, &attributes);
  XStoreName(display, own, "Desktop");
  XSelectInput(display, root, SubstructureNotifyMask);
  XMapRaised(display, own);
  XSync(display, False);  // mapped: it can take the focus
  XSetInputFocus(display, own, RevertToPointerRoot, CurrentTime);
  XSync(display, False);
  std::printf("watching 0x%lx\n", own);
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case KeyPress:
      case KeyRelease:
        std::printf("key %u %s\n", event.xkey.keycode, event.type == KeyPress ? "down" : "up");
        break;
      case ButtonPress:
      case ButtonRelease:
        std::printf("button %u %s\n", event.xbutton.button,
                    event.type == ButtonPress ? "down" : "up");
        break;
      case MotionNotify:
        std::printf("motion to %d,%d\n", event.xmotion.x_root, event.xmotion.y_root);
        break;
      case CreateNotify:
        std::printf("window 0x%lx created\n", event.xcreatewindow.window);
        break;
      case MapNotify:
        if (event.xmap.window == own) continue;
        std::printf("window 0x%lx shown\n", event.xmap.window);
        break;
      case DestroyNotify:
        std::printf("window 0x%lx destroyed\n", event.xdestroywindow.window);
        break;
      default:
        continue;
    }
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (std::string(argv[1]) == "watch" ? argc != 2 : argc != 3 && argc != 4)) {
    std::fprintf(stderr, "usage: %s check|close|flood|save WINDOW [MARKERS|COUNT|FILE] | watch\n",
                 argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open display\n");
    return 2;
  }
  if (argc == 2) return Watch(display);
  const auto window = static_cast<Window>(std::strtoul(argv[2], nullptr, 0));
  const std::string command = argv[1];
  const int status =
      command == "close"                ? Close(display, window)
      : command == "check"              ? Check(display, window, argc == 4 ? std::atoi(argv[3]) : 0)
      : command == "flood" && argc == 4 ? Flood(display, window, std::strtol(argv[3], nullptr, 10))
      : command == "save" && argc == 4  ? Save(display, window, argv[3])
                                        : 2;
  XCloseDisplay(display);
  return status;
}
