// A weston module for the Wayland window test: it gives the headless compositor what every
// desktop compositor has and the headless backend lacks, an input seat, and lets the test see
// and close windows as a user would. Load it with weston --modules=PATH.
//
// The test writes commands, one per line, into the FIFO $XDG_RUNTIME_DIR/test-control:
//   windows       writes $XDG_RUNTIME_DIR/test-windows with one line "PID WIDTHxHEIGHT APP_ID
//                 TITLE" per window on screen (its client's process, its window geometry and its
//                 application id, "-" for none), replacing the file at once so a reader never
//                 sees half of it
//   close TITLE   sends the close request to every window titled TITLE, as a title bar's close
//                 button does (xdg_toplevel.close, or WM_DELETE_WINDOW for an X window)
#include <errno.h>
#include <fcntl.h>
#include <libweston/libweston.h>
#if VORONOI_LIBWESTON_MAJOR >= 12
// From libweston 12 on the desktop API is part of libweston itself.
#include <libweston/desktop.h>
#else
#include <libweston-desktop/libweston-desktop.h>
#endif
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <weston.h>

// Exported by libweston (10 to 16 at least) for its own backends, but declared only in its
// private header.
// NOLINTBEGIN(readability-identifier-naming): libweston's names
void weston_seat_init(struct weston_seat* seat, struct weston_compositor* compositor,
                      const char* seat_name);
int weston_seat_init_keyboard(struct weston_seat* seat, struct xkb_keymap* keymap);
void weston_seat_release(struct weston_seat* seat);
// NOLINTEND(readability-identifier-naming)

struct TestControl {
  struct weston_compositor* compositor;
  struct weston_seat seat;
  struct wl_listener destroy_listener;
  struct wl_event_source* source;
  int fd;
  char fifo[4096];
  char windows[4096];
  char line[1024];
  size_t length;
};

static void ListWindows(struct TestControl* control) {
  char part[sizeof control->windows + 8];
  snprintf(part, sizeof part, "%s.part", control->windows);
  FILE* out = fopen(part, "we");
  if (out == NULL) {
    weston_log("test-control: cannot write %s: %s\n", part, strerror(errno));
    return;
  }
  struct weston_view* view;
  wl_list_for_each(view, &control->compositor->view_list, link) {
    if (!weston_surface_is_desktop_surface(view->surface)) continue;
    struct weston_desktop_surface* window = weston_surface_get_desktop_surface(view->surface);
    const char* title = weston_desktop_surface_get_title(window);
    const char* app_id = weston_desktop_surface_get_app_id(window);
    const struct weston_geometry size = weston_desktop_surface_get_geometry(window);
    fprintf(out, "%d %dx%d %s %s\n", (int)weston_desktop_surface_get_pid(window), size.width,
            size.height, app_id != NULL && app_id[0] != '\0' ? app_id : "-",
            title != NULL ? title : "");
  }
  if (fclose(out) != 0 || rename(part, control->windows) != 0) {
    weston_log("test-control: cannot write %s: %s\n", control->windows, strerror(errno));
  }
}

static void CloseWindows(struct TestControl* control, const char* wanted) {
  int closed = 0;
  struct weston_view* view;
  wl_list_for_each(view, &control->compositor->view_list, link) {
    if (!weston_surface_is_desktop_surface(view->surface)) continue;
    struct weston_desktop_surface* window = weston_surface_get_desktop_surface(view->surface);
    const char* title = weston_desktop_surface_get_title(window);
    if (title == NULL || strcmp(title, wanted) != 0) continue;
    weston_desktop_surface_close(window);
    ++closed;
  }
  weston_log("test-control: close request sent to %d windows titled \"%s\"\n", closed, wanted);
}

static void RunCommand(struct TestControl* control, const char* command) {
  if (strcmp(command, "windows") == 0) {
    ListWindows(control);
  } else if (strncmp(command, "close ", 6) == 0) {
    CloseWindows(control, command + 6);
  } else {
    weston_log("test-control: unknown command \"%s\"\n", command);
  }
}

static int OnReadable(int fd, uint32_t mask, void* data) {
  (void)mask;
  struct TestControl* control = data;
  char buffer[512];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] == '\n') {
        control->line[control->length] = '\0';
        RunCommand(control, control->line);
        control->length = 0;
      } else if (control->length + 1 < sizeof control->line) {
        control->line[control->length++] = buffer[i];
      }
    }
  }
  return 0;
}

static void OnCompositorDestroy(struct wl_listener* listener, void* data) {
  (void)data;
  struct TestControl* control = wl_container_of(listener, control, destroy_listener);
  wl_event_source_remove(control->source);
  close(control->fd);
  unlink(control->fifo);
  weston_seat_release(&control->seat);
  free(control);
}

// weston's entry point for modules, with weston's names; it passes the arguments it has not
// parsed itself, and this module takes none.
// NOLINTNEXTLINE(readability-identifier-length,readability-non-const-parameter)
WL_EXPORT int wet_module_init(struct weston_compositor* ec, int* argc, char* argv[]) {
  (void)argc;
  (void)argv;
  const char* runtime_dir = getenv("XDG_RUNTIME_DIR");
  if (runtime_dir == NULL) {
    weston_log("test-control: XDG_RUNTIME_DIR is not set\n");
    return -1;
  }
  struct TestControl* control = calloc(1, sizeof *control);
  if (control == NULL) return -1;
  control->compositor = ec;
  snprintf(control->fifo, sizeof control->fifo, "%s/test-control", runtime_dir);
  snprintf(control->windows, sizeof control->windows, "%s/test-windows", runtime_dir);
  // Opened for reading and writing, the FIFO never reports end of file between two writers.
  control->fd = -1;
  if (mkfifo(control->fifo, 0600) == 0) {
    control->fd = open(control->fifo, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  }
  if (control->fd < 0) {
    weston_log("test-control: cannot create %s: %s\n", control->fifo, strerror(errno));
    free(control);
    return -1;
  }
  control->source = wl_event_loop_add_fd(wl_display_get_event_loop(ec->wl_display), control->fd,
                                         WL_EVENT_READABLE, OnReadable, control);
  // A keyboard only: a pointer over the window would get the client's cursor drawn into every
  // screenshot.
  weston_seat_init(&control->seat, ec, "default");
  if (weston_seat_init_keyboard(&control->seat, NULL) != 0) {
    weston_log("test-control: the seat has no keyboard\n");
  }
  control->destroy_listener.notify = OnCompositorDestroy;
  wl_signal_add(&ec->destroy_signal, &control->destroy_listener);
  weston_log("test-control: seat \"default\" created, commands read from %s\n", control->fifo);
  return 0;
}
