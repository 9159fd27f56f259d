/*
 * Draws a named SVG icon as a coloured texture in the middle of a fixed-size widget. Each draw
 * settles the colour and pixel size, then asks a cache shared by all icons for the texture, which
 * is rendered on first use. The setters only store values and queue a redraw.
 */
#include "app/views/lumet_icon.hpp"

#include "app/platform/glib_owners.hpp"
#include "app/settings/lumet_icons.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>

#include <cstdio>
#include <map>
#include <tuple>

namespace Nimbrel::Views {

namespace {

// The icon's pixels for one name, colour and pixel size, made once.
GdkTexture* iconTexture(const std::string& name, const GdkRGBA& color, int pixels) {
  // The colour text is both the tint and part of the cache key, so colours that round alike share
  // a texture: a red of 0.5 becomes 128.
  char css[64];
  std::snprintf(css, sizeof css, "rgba(%d,%d,%d,%.3f)", static_cast<int>(color.red * 255 + 0.5),
                static_cast<int>(color.green * 255 + 0.5), static_cast<int>(color.blue * 255 + 0.5), color.alpha);
  using Key = std::tuple<std::string, std::string, int>;
  // The cache keeps its texture references for the life of the process; callers borrow the pointer
  // and must not release it.
  static std::map<Key, GdkTexture*> cache;
  const Key key{name, css, pixels};
  if (const auto found = cache.find(key); found != cache.end()) return found->second;
  GdkTexture* texture = nullptr;
  if (const std::optional<std::string> svg = LumetIcons::svg(name)) {
    const std::string tinted = LumetIcons::tinted(*svg, css);
    // The stream reads the bytes of `tinted` without copying them, so the string must outlive it.
    const Platform::GObjectPtr<GInputStream> stream(
        g_memory_input_stream_new_from_data(tinted.data(), static_cast<gssize>(tinted.size()), nullptr));
    const Platform::GObjectPtr<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_stream_at_scale(stream.get(), pixels, pixels, TRUE, nullptr, nullptr));
    if (pixbuf) texture = gdk_texture_new_for_pixbuf(pixbuf.get());
  }
  // A null result is stored too, so an icon that fails to render is not tried again at every draw.
  cache.emplace(key, texture);
  return texture;
}

}  // namespace

LumetIcon::LumetIcon(std::string name, int size) : name_(std::move(name)), size_(size) {
  add_css_class("lumet-icon");
  set_halign(Gtk::Align::CENTER);
  set_valign(Gtk::Align::CENTER);
}

void LumetIcon::setName(std::string name) {
  name_ = std::move(name);
  queue_draw();
}

void LumetIcon::setTint(double red, double green, double blue) {
  if (tint_[0] == red && tint_[1] == green && tint_[2] == blue) return;
  tint_[0] = red;
  tint_[1] = green;
  tint_[2] = blue;
  queue_draw();
}

Gtk::SizeRequestMode LumetIcon::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void LumetIcon::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                              int& natural_baseline) const {
  minimum = natural = size_;
  // -1 tells GTK that the icon has no baseline.
  minimum_baseline = natural_baseline = -1;
}

void LumetIcon::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  GdkRGBA color;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_style_context_get_color(gtk_widget_get_style_context(GTK_WIDGET(gobj())), &color);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (tint_[0] >= 0) {
    // Only the three colour channels are replaced; the alpha stays that of the CSS colour.
    color.red = static_cast<float>(tint_[0]);
    color.green = static_cast<float>(tint_[1]);
    color.blue = static_cast<float>(tint_[2]);
  }
  const int scale = get_scale_factor();
  // Rendered in device pixels: size 16 at scale 2 asks for 32 pixels, drawn into a 16-unit square.
  GdkTexture* texture = iconTexture(name_, color, size_ * scale);
  if (!texture) return;
  const float side = static_cast<float>(size_);
  const graphene_rect_t bounds = GRAPHENE_RECT_INIT((get_width() - side) / 2, (get_height() - side) / 2, side, side);
  gtk_snapshot_append_texture(snapshot->gobj(), texture, &bounds);
}

}  // namespace Nimbrel::Views
