#pragma once
// The palette every native view draws with: named colours that follow the light or dark
// appearance, and a few fixed ones. Views never choose a colour per appearance themselves;
// they name a role here (lumet_style_sheet.hpp carries them into GTK as named colours).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Nimbrel {

// An sRGB colour: three channel bytes and an opacity from 0 to 1.
struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  double alpha = 1;

  static constexpr Rgba hex(std::uint32_t rgb, double alpha = 1) {
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb),
            alpha};
  }
  bool operator==(const Rgba&) const = default;
  // "#rrggbb" when opaque, else "rgba(r,g,b,a)": a CSS colour.
  std::string css() const;
};

// A colour with a value per appearance.
struct AdaptiveColor {
  std::string_view name;
  Rgba light;
  Rgba dark;

  const Rgba& resolve(bool dark) const { return dark ? this->dark : light; }
};

namespace LumetTheme {

// The fourteen appearance-following colours, made by one factory.
constexpr AdaptiveColor adaptive(std::string_view name, std::uint32_t light, std::uint32_t dark,
                                 double lightOpacity = 1, double darkOpacity = 1) {
  return {name, Rgba::hex(light, lightOpacity), Rgba::hex(dark, darkOpacity)};
}

// Sidebars and inset panels.
inline constexpr AdaptiveColor sidebar = adaptive("LumetSidebar", 0xF5F5F5, 0x1E1E1E);
// Window and page backgrounds; the selected segment.
inline constexpr AdaptiveColor canvas = adaptive("LumetCanvas", 0xFFFFFF, 0x2A2A2C);
// Fill of secondary buttons and text fields.
inline constexpr AdaptiveColor base = adaptive("LumetBase", 0xFAFAFC, 0x2A2A2C);
// Recessed panels (search filters, the video details panel).
inline constexpr AdaptiveColor recessed = adaptive("LumetRecessed", 0xF5F5F7, 0x272729);
// Hover and selection fills.
inline constexpr AdaptiveColor tint = adaptive("LumetTint", 0xD2D2D7, 0x333333, 0.64);
// Borders and separators.
inline constexpr AdaptiveColor line = adaptive("LumetLine", 0xE0E0E0, 0x333333);
// Primary text.
inline constexpr AdaptiveColor text = adaptive("LumetText", 0x1D1D1F, 0xFFFFFF);
// Secondary text, captions, footers.
inline constexpr AdaptiveColor subtle = adaptive("LumetSubtle", 0x7A7A7A, 0xCCCCCC);
// The toolbar search field's border while it has focus.
inline constexpr AdaptiveColor focus = adaptive("LumetFocus", 0x1D1D1F, 0xFFFFFF);
// Behind images that are loading.
inline constexpr AdaptiveColor placeholder = adaptive("LumetPlaceholder", 0xF5F5F7, 0x272729);
// Loading skeleton blocks and their moving highlight.
inline constexpr AdaptiveColor skeleton = adaptive("LumetSkeleton", 0xF0F0F0, 0x272729);
inline constexpr AdaptiveColor skeletonHighlight = adaptive("LumetSkeletonHighlight", 0xFAFAFC, 0x2A2A2C);
// The sidebar's shortcut hint badge.
inline constexpr AdaptiveColor selectedShortcut = adaptive("LumetSelectedShortcut", 0xD2D2D7, 0x252527);
// Links inside native text.
inline constexpr AdaptiveColor link = adaptive("LumetLink", 0x065FD4, 0x3EA6FF);

inline constexpr std::array<const AdaptiveColor*, 14> allAdaptive{&sidebar,
                                                                  &canvas,
                                                                  &base,
                                                                  &recessed,
                                                                  &tint,
                                                                  &line,
                                                                  &text,
                                                                  &subtle,
                                                                  &focus,
                                                                  &placeholder,
                                                                  &skeleton,
                                                                  &skeletonHighlight,
                                                                  &selectedShortcut,
                                                                  &link};

// Fixed colours.
inline constexpr Rgba ink = Rgba::hex(0x1D1D1F);
inline constexpr Rgba bodyOnDark = Rgba::hex(0xFFFFFF);
inline constexpr Rgba surfaceBlack = Rgba::hex(0x000000);
// Red 0.9, green 0.04, blue 0.12 of each channel's 255.
inline constexpr Rgba brand = {230, 10, 31, 1};

}  // namespace LumetTheme

}  // namespace Nimbrel
