/*
 * Talks to the X server over a connection of its own, beside those of the programs under test.
 * `windowOf` finds a window by process and title, and the `WindowGeometry` it gives is what the
 * methods for keys, closing and hints take; that geometry is a snapshot, which `refresh` renews.
 * Pixels are read from the root window, so they show what is on the screen, including anything
 * that covers the window asked about. Requests that fail on the server come back as an empty
 * answer, a zero or an exception, depending on the method.
 */
#include "tests/app/views/x_display.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace NimbrelTest {

namespace {

// The header keeps the connection as `void*`, which spares its includers Xlib's headers and
// macros; this gives the type back.
Display* native(void* display) { return static_cast<Display*>(display); }

// Reads a property that holds exactly one CARDINAL. A property that is absent, has another type or
// is empty gives nothing, so a caller can tell it from a stored 0.
std::optional<unsigned long> cardinalProperty(Display* display, Window window, const char* name) {
  // `True` asks only for an existing atom: if no client has ever used the name, no window can
  // carry the property.
  const Atom property = XInternAtom(display, name, True);
  if (property == None) return std::nullopt;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
          Success ||
      !data)
    return std::nullopt;
  // Xlib hands 32-bit items over as an array of `long`, 8 bytes each on 64-bit Linux, hence the
  // `unsigned long`. The count is checked first because an empty property still comes with a
  // non-null buffer.
  const unsigned long value = count == 1 ? *reinterpret_cast<unsigned long*>(data) : 0;
  XFree(data);
  if (count != 1) return std::nullopt;
  return value;
}

// The length of 256 counts 32-bit units, so at most 1024 bytes of the title are read. A window
// without the property gives an empty string.
std::string titleOf(Display* display, Window window) {
  const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, name, 0, 256, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return title;
}

}  // namespace

// The error handler set here holds for the whole process, not just for this connection, and the
// destructor does not put the former one back.
XDisplay::XDisplay() : display_(XOpenDisplay(nullptr)) {
  if (!display_) throw std::runtime_error("no X display");
  // A window may go while it is looked at (GTK makes and drops small windows of its own); the
  // request then fails, which the callers see as no answer, instead of Xlib ending the test.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

XDisplay::~XDisplay() { XCloseDisplay(native(display_)); }

// Looks only at direct children of the root, so a window that a window manager has put inside a
// frame is not found. Being children of the root also makes their x and y screen coordinates. When
// several windows match, the lowest in the stacking order wins, as XQueryTree lists from bottom to
// top.
std::optional<WindowGeometry> XDisplay::windowOf(pid_t pid, const std::string& title) {
  Display* display = native(display_);
  Window root, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return std::nullopt;
  std::optional<WindowGeometry> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    // An empty optional differs from any number, so windows that state no process are passed over
    // here too.
    if (cardinalProperty(display, children[i], "_NET_WM_PID") != static_cast<unsigned long>(pid)) continue;
    if (titleOf(display, children[i]) != title) continue;
    found = WindowGeometry{children[i], attributes.x, attributes.y, attributes.width, attributes.height};
  }
  if (children) XFree(children);
  return found;
}

// Asks by id alone: title, process and visibility are not checked again, so a window that was
// merely unmapped still gets an answer, while a destroyed one gives nothing.
std::optional<WindowGeometry> XDisplay::refresh(const WindowGeometry& window) {
  XWindowAttributes attributes;
  XSync(native(display_), False);
  if (!XGetWindowAttributes(native(display_), window.id, &attributes)) return std::nullopt;
  return WindowGeometry{window.id, attributes.x, attributes.y, attributes.width, attributes.height};
}

// Takes the pixel value as 0xRRGGBB, so 0x3366cc gives red 51, green 102, blue 204. A point off
// the screen makes XGetImage fail, which throws.
Pixel XDisplay::pixelAt(int x, int y) {
  Display* display = native(display_);
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) throw std::runtime_error("cannot read the screen");
  const unsigned long value = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return {static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff),
          static_cast<int>(value & 0xff)};
}

std::size_t XDisplay::pixelsNear(const WindowGeometry& area, Pixel colour, int tolerance) {
  Display* display = native(display_);
  // XGetImage refuses a rectangle that leaves the screen, so the area is cut to it first: x -10
  // with width 100 becomes columns 0 to 89.
  const int left = std::max(0, area.x), top = std::max(0, area.y);
  const int right = std::min(area.x + area.width, DisplayWidth(display, DefaultScreen(display)));
  const int bottom = std::min(area.y + area.height, DisplayHeight(display, DefaultScreen(display)));
  // Nothing is left on the screen; going on would turn a negative size into a huge unsigned one.
  if (right <= left || bottom <= top) return 0;
  XImage* image = XGetImage(display, DefaultRootWindow(display), left, top, static_cast<unsigned>(right - left),
                            static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
  if (!image) throw std::runtime_error("cannot read the screen");
  const auto near = [tolerance](unsigned long part, int want) {
    // The mask keeps the lowest byte, so callers shift the wanted colour down. The cast comes
    // before the subtraction because unsigned arithmetic would wrap below zero.
    return std::abs(static_cast<int>(part & 0xff) - want) <= tolerance;
  };
  std::size_t count = 0;
  for (int y = 0; y < bottom - top; ++y)
    for (int x = 0; x < right - left; ++x) {
      const unsigned long value = XGetPixel(image, x, y);
      if (near(value >> 16, colour.red) && near(value >> 8, colour.green) && near(value, colour.blue)) ++count;
    }
  XDestroyImage(image);
  return count;
}

void XDisplay::screenshot(const std::filesystem::path& file) {
  Display* display = native(display_);
  const int width = DisplayWidth(display, DefaultScreen(display));
  const int height = DisplayHeight(display, DefaultScreen(display));
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image) throw std::runtime_error("cannot read the screen");
  std::vector<guchar> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned long value = XGetPixel(image, x, y);
      // Rows are packed without padding, three bytes a pixel: at width 1280, the pixel x 5, y 2
      // starts at (2 * 1280 + 5) * 3 = 7695.
      guchar* out = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      out[0] = (value >> 16) & 0xff;
      out[1] = (value >> 8) & 0xff;
      out[2] = value & 0xff;
    }
  XDestroyImage(image);
  // The pixbuf borrows the bytes of `rgb` without copying or freeing them, so the vector has to
  // live until the file is saved and the pixbuf released.
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, width, height, width * 3, nullptr, nullptr);
  const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  if (!saved) throw std::runtime_error("cannot write " + file.string());
}

unsigned long XDisplay::focusedWindow() {
  Display* display = native(display_);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // GTK may give the focus to a window inside its top-level one: climb to the child of the root.
  while (focus != None && focus != PointerRoot) {
    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, focus, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    // If the root itself has the focus, its parent is None, which ends the loop and gives 0.
    if (parent == root) return focus;
    focus = parent;
  }
  return 0;
}

// XTest events enter the server like real key presses and go to whichever window has the focus, so
// the window is raised and focused first. A keysym is turned into a physical key only; a symbol on
// the shifted level, such as `?` on a US keyboard, needs `shift` set as well.
void XDisplay::typeKey(const WindowGeometry& window, unsigned long keysym, bool control, bool shift) {
  Display* display = native(display_);
  XRaiseWindow(display, window.id);
  XSetInputFocus(display, window.id, RevertToParent, CurrentTime);
  XSync(display, False);
  const KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L);
  const KeyCode shiftKey = XKeysymToKeycode(display, XK_Shift_L);
  const KeyCode key = XKeysymToKeycode(display, keysym);
  if (control) XTestFakeKeyEvent(display, ctrl, True, CurrentTime);
  if (shift) XTestFakeKeyEvent(display, shiftKey, True, CurrentTime);
  XTestFakeKeyEvent(display, key, True, CurrentTime);
  XTestFakeKeyEvent(display, key, False, CurrentTime);
  // Modifiers are let go in reverse order; one left down would alter the keys typed next, in other
  // programs too.
  if (shift) XTestFakeKeyEvent(display, shiftKey, False, CurrentTime);
  if (control) XTestFakeKeyEvent(display, ctrl, False, CurrentTime);
  XSync(display, False);
}

// Only asks: the program may take its time or stay open, so the window can still exist when this
// returns.
void XDisplay::requestClose(const WindowGeometry& window) {
  Display* display = native(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window.id;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  // Format 32 is what makes the receiver read the message from `data.l`.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window.id, False, NoEventMask, &event);
  XSync(display, False);
}

std::optional<std::pair<int, int>> XDisplay::minimumSize(const WindowGeometry& window) {
  XSizeHints hints{};
  long supplied = 0;
  // The size fields mean something only when their flag is set, so hints without PMinSize count as
  // no minimum.
  if (!XGetWMNormalHints(native(display_), window.id, &hints, &supplied) || !(hints.flags & PMinSize))
    return std::nullopt;
  return std::pair{hints.min_width, hints.min_height};
}

unsigned long XDisplay::transientFor(const WindowGeometry& window) {
  Window owner = 0;
  if (!XGetTransientForHint(native(display_), window.id, &owner)) return 0;
  return owner;
}

}  // namespace NimbrelTest
