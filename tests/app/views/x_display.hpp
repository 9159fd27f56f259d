#pragma once
// The test's view of the X display the programs under test draw on: their windows, their
// pixels, keys typed into them and the window manager's close request.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace NimbrelTest {

struct WindowGeometry {
  unsigned long id = 0;
  int x = 0, y = 0;
  int width = 0, height = 0;
};

struct Pixel {
  int red = 0, green = 0, blue = 0;
};

class XDisplay {
 public:
  // The display of $DISPLAY; throws std::runtime_error without one.
  XDisplay();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // The mapped top-level window of process `pid` (by _NET_WM_PID) whose title is `title`;
  // nothing while there is none.
  std::optional<WindowGeometry> windowOf(pid_t pid, const std::string& title);
  std::optional<WindowGeometry> refresh(const WindowGeometry& window);

  Pixel pixelAt(int x, int y);
  // How many pixels of the screen's rectangle `area` lie within `tolerance` of `colour` in each
  // of red, green and blue (the parts of it outside the screen count for nothing).
  std::size_t pixelsNear(const WindowGeometry& area, Pixel colour, int tolerance);
  // The whole screen as a PNG file.
  void screenshot(const std::filesystem::path& file);

  // The top-level window that holds the keyboard focus, 0 for none.
  unsigned long focusedWindow();
  // Gives `window` the keyboard focus and types the key `keysym` with Ctrl (and Shift).
  void typeKey(const WindowGeometry& window, unsigned long keysym, bool control, bool shift);
  // What the window manager sends when the user closes the window.
  void requestClose(const WindowGeometry& window);
  // The smallest size the window asks the window manager to keep (its WM_NORMAL_HINTS).
  std::optional<std::pair<int, int>> minimumSize(const WindowGeometry& window);
  // The window this one is transient for (its WM_TRANSIENT_FOR), 0 for none.
  unsigned long transientFor(const WindowGeometry& window);

 private:
  void* display_;
};

}  // namespace NimbrelTest
