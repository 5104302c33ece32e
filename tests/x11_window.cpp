// x11_window: pokes a real X window for the real-window test.
//   x11_window check WINDOW   screenshots the window and checks the demo's colours
//   x11_window close WINDOW   sends WM_DELETE_WINDOW, as a window manager's close button does
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Connects to the X server, then either asks a window to close or copies its contents and judges
// the colours and marker shapes. The check runs in stages: the server's image is unpacked into a
// row-major pixel array, every pixel is classified and counted, and the counts decide the result.
// Both commands return a process exit status, which is passed on once the display is closed.
struct Rgb {
  unsigned r, g, b;
  bool operator==(const Rgb& other) const { return r == other.r && g == other.g && b == other.b; }
};

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kMarker{1, 1, 1};
// Twenty plus signs; touching ones can make a few extra pixels look like centres.
constexpr long kMaxMarkerPixels = 100;
// Applies to centres, not pixels: twenty separate whole plus signs give 20 centres and 100 marker
// pixels, which meets both limits.
constexpr long kMaxCentres = 25;

// Builds the client message by hand and returns 0 once the server has processed it, which does not
// mean that the window has closed.
int Close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  // Format 32 means the payload is read as longs, which is why data.l is filled in below.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  if (XSendEvent(display, window, False, NoEventMask, &event) == 0) {
    std::fprintf(stderr, "XSendEvent failed\n");
    return 1;
  }
  // XSendEvent only queues the request; this sends it and waits until the server has handled it.
  XSync(display, False);
  return 0;
}

// Every pixel must be opaque black, a marker or a light seed colour; the markers must be
// plus signs, each whole where it lies away from the edges.
int Check(Display* display, Window window) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0) return 1;
  const int width = attributes.width;
  const int height = attributes.height;
  // Copies the window's whole area in one request, so the pixels examined below come from a single
  // moment.
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) {
    std::fprintf(stderr, "XGetImage failed\n");
    return 1;
  }
  std::vector<Rgb> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The shifts fit a layout with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7:
      // 0x0180ff becomes (1, 128, 255). The masks drop any bits above the colour.
      const unsigned long p = XGetPixel(image, x, y);
      pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = {
          static_cast<unsigned>((p & image->red_mask) >> 16U),
          static_cast<unsigned>((p & image->green_mask) >> 8U),
          static_cast<unsigned>(p & image->blue_mask)};
    }
  }
  // Nothing below reads the image again; the checks use the copy in pixels.
  XDestroyImage(image);
  // Does no bounds check, so callers must rule out off-frame positions first.
  const auto pixel_at = [&](int x, int y) {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  };
  // The bounds tests come first so that pixel_at is never reached for an off-frame position.
  const auto marker = [&](int x, int y) {
    return x < 0 || y < 0 || x >= width || y >= height ||
           pixel_at(x, y) == kMarker;  // off-frame counts
  };

  long black = 0, markers = 0, light = 0, other = 0, centres = 0, orphans = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = pixel_at(x, y);
      if (c == kBlack) {
        ++black;
      } else if (c == kMarker) {
        ++markers;
        // Checks the bounds itself because the orphan test asks about neighbours that may lie off
        // the frame, which marker() would accept. At (0, 0) only the right and lower arms have to
        // be real marker pixels.
        const auto centre = [&](int cx, int cy) {
          return cx >= 0 && cy >= 0 && cx < width && cy < height && pixel_at(cx, cy) == kMarker &&
                 marker(cx - 1, cy) && marker(cx + 1, cy) && marker(cx, cy - 1) &&
                 marker(cx, cy + 1);
        };
        if (centre(x, y)) ++centres;
        // A marker pixel is accounted for when it or one of its four direct neighbours is a
        // centre. A lone marker surrounded by black in mid-frame has no such neighbour and counts
        // as an orphan.
        if (!centre(x, y) && !centre(x - 1, y) && !centre(x + 1, y) && !centre(x, y - 1) &&
            !centre(x, y + 1)) {
          ++orphans;
        }
      } else if (c.r >= 128 && c.g >= 128 && c.b >= 128) {
        // Black and (1, 1, 1) were taken by the branches above; one channel at 127 is enough to
        // send a pixel to "other".
        ++light;
      } else {
        ++other;
        // Only the first five are printed, so a wholly wrong frame does not flood the log.
        if (other <= 5)
          std::fprintf(stderr, "unexpected colour %u,%u,%u at %d,%d\n", c.r, c.g, c.b, x, y);
      }
    }
  }
  std::printf("size %dx%d: black %ld, light %ld, marker %ld (%ld plus centres), other %ld\n", width,
              height, black, light, markers, centres, other);
  // A single stray colour or orphan fails the check, and so does a frame lacking black, light or
  // any plus centre.
  const bool passed = other == 0 && orphans == 0 && black > 0 && light > 0 && centres >= 1 &&
                      centres <= kMaxCentres && markers <= kMaxMarkerPixels;
  if (orphans > 0) std::fprintf(stderr, "%ld marker pixels belong to no plus sign\n", orphans);
  return passed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s check|close WINDOW\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open display\n");
    return 2;
  }
  // Base 0 accepts a window id in decimal or in hexadecimal with a 0x prefix.
  const auto window = static_cast<Window>(std::strtoul(argv[2], nullptr, 0));
  const std::string command = argv[1];
  // An unknown command gives 2, like the usage and display errors, which keeps it apart from the 1
  // of a failed check or close.
  const int status = command == "close"   ? Close(display, window)
                     : command == "check" ? Check(display, window)
                                          : 2;
  XCloseDisplay(display);
  return status;
}
