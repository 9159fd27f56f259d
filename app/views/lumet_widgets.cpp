#include "app/views/lumet_widgets.hpp"

#include "app/platform/glib_owners.hpp"
#include "app/settings/lumet_icons.hpp"
#include "app/translations/l10n.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glibmm/main.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>

#include <cstdio>
#include <map>
#include <tuple>

namespace Nimbrel::Views {

namespace {

// The icon's pixels for one name, colour and pixel size, made once.
GdkTexture* iconTexture(const std::string& name, const GdkRGBA& color, int pixels) {
  char css[64];
  std::snprintf(css, sizeof css, "rgba(%d,%d,%d,%.3f)", static_cast<int>(color.red * 255 + 0.5),
                static_cast<int>(color.green * 255 + 0.5), static_cast<int>(color.blue * 255 + 0.5), color.alpha);
  using Key = std::tuple<std::string, std::string, int>;
  static std::map<Key, GdkTexture*> cache;
  const Key key{name, css, pixels};
  if (const auto found = cache.find(key); found != cache.end()) return found->second;
  GdkTexture* texture = nullptr;
  if (const std::optional<std::string> svg = LumetIcons::svg(name)) {
    const std::string tinted = LumetIcons::tinted(*svg, css);
    const Platform::GObjectPtr<GInputStream> stream(
        g_memory_input_stream_new_from_data(tinted.data(), static_cast<gssize>(tinted.size()), nullptr));
    const Platform::GObjectPtr<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_stream_at_scale(stream.get(), pixels, pixels, TRUE, nullptr, nullptr));
    if (pixbuf) texture = gdk_texture_new_for_pixbuf(pixbuf.get());
  }
  cache.emplace(key, texture);
  return texture;
}

void trackHover(Gtk::Widget& widget, std::function<void(bool)> hovered) {
  auto motion = Gtk::EventControllerMotion::create();
  motion->signal_enter().connect([hovered](double, double) { hovered(true); });
  motion->signal_leave().connect([hovered] { hovered(false); });
  widget.add_controller(motion);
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
  minimum_baseline = natural_baseline = -1;
}

void LumetIcon::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  GdkRGBA color;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_style_context_get_color(gtk_widget_get_style_context(GTK_WIDGET(gobj())), &color);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (tint_[0] >= 0) {
    color.red = static_cast<float>(tint_[0]);
    color.green = static_cast<float>(tint_[1]);
    color.blue = static_cast<float>(tint_[2]);
  }
  const int scale = get_scale_factor();
  GdkTexture* texture = iconTexture(name_, color, size_ * scale);
  if (!texture) return;
  const float side = static_cast<float>(size_);
  const graphene_rect_t bounds = GRAPHENE_RECT_INIT((get_width() - side) / 2, (get_height() - side) / 2, side, side);
  gtk_snapshot_append_texture(snapshot->gobj(), texture, &bounds);
}

LumetLabel::LumetLabel(const std::string& title, const std::string& icon)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8), icon_(icon, 16), title_(title) {
  set_valign(Gtk::Align::CENTER);
  append(icon_);
  append(title_);
}

void styleLumetButton(Gtk::Button& button, LumetButtonVariant variant, bool dimWhenDisabled, int horizontalPadding) {
  static constexpr const char* kClasses[] = {"secondary", "primary", "ghost", "row"};
  button.add_css_class("lumet-button");
  button.add_css_class(kClasses[static_cast<int>(variant)]);
  if (dimWhenDisabled) button.add_css_class("dim-when-disabled");
  if (horizontalPadding >= 0) {
    const int padding = horizontalPadding;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data("button { padding-left: " + std::to_string(padding) +
                             "px; padding-right: " + std::to_string(padding) + "px; }");
    button.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  }
}

Gtk::Button& expandToggleButton(const std::string& count, bool expanded, std::function<void()> toggle) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_child(*Gtk::make_managed<LumetLabel>(count, expanded ? "caret-up" : "caret-down"));
  styleLumetButton(*button, LumetButtonVariant::ghost, true, 6);
  button->set_tooltip_text(L10n::t(expanded ? "收起" : "展开"));
  button->signal_clicked().connect([toggle = std::move(toggle)] { Glib::signal_idle().connect_once(toggle); });
  return *button;
}

void styleLumetInput(Gtk::Entry& entry) {
  entry.add_css_class("lumet-input");
  entry.set_has_frame(false);
}

SettingsCategoryButton::SettingsCategoryButton(const std::string& icon, std::function<void()> action)
    : icon_(icon, 18) {
  add_css_class("settings-category");
  set_has_frame(false);
  set_hexpand(true);
  title_.set_xalign(0);
  title_.set_hexpand(true);
  row_.append(icon_);
  row_.append(title_);
  set_child(row_);
  signal_clicked().connect(std::move(action));
}

void SettingsCategoryButton::setSelected(bool selected) {
  if (selected) {
    add_css_class("selected");
    set_state_flags(Gtk::StateFlags::SELECTED, false);
  } else {
    remove_css_class("selected");
    unset_state_flags(Gtk::StateFlags::SELECTED);
  }
}

SettingsGroup::SettingsGroup() : Gtk::Box(Gtk::Orientation::VERTICAL, 6) {
  title_.add_css_class("settings-group-title");
  title_.set_xalign(0);
  footer_.add_css_class("settings-group-footer");
  footer_.set_xalign(0);
  footer_.set_wrap(true);
  title_.set_visible(false);
  footer_.set_visible(false);
  append(title_);
  append(rows_);
  append(footer_);
}

void SettingsGroup::setTitle(const std::string& title) {
  title_.set_text(title);
  title_.set_visible(!title.empty());
}

void SettingsGroup::setFooter(const std::string& footer) {
  footer_.set_text(footer);
  footer_.set_visible(!footer.empty());
}

void SettingsGroup::addRow(Gtk::Widget& row) { rows_.append(row); }

SettingsRow::SettingsRow(Gtk::Widget& trailing) : Gtk::Box(Gtk::Orientation::HORIZONTAL, 24) {
  add_css_class("settings-row");
  title_.add_css_class("settings-row-title");
  title_.set_xalign(0);
  detail_.add_css_class("settings-row-detail");
  detail_.set_xalign(0);
  detail_.set_wrap(true);
  detail_.set_visible(false);
  texts_.set_hexpand(true);
  texts_.set_valign(Gtk::Align::CENTER);
  texts_.append(title_);
  texts_.append(detail_);
  trailing.set_valign(Gtk::Align::CENTER);
  trailing.set_hexpand(false);
  append(texts_);
  append(trailing);
}

void SettingsRow::setDetail(const std::string& detail) {
  detail_.set_text(detail);
  detail_.set_visible(!detail.empty());
}

SettingsSegmentedControl::SettingsSegmentedControl() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 2) {
  add_css_class("settings-segmented");
  set_valign(Gtk::Align::CENTER);
}

void SettingsSegmentedControl::setTitles(const std::vector<std::string>& titles) {
  while (segments_.size() < titles.size()) {
    const int index = static_cast<int>(segments_.size());
    auto* segment = Gtk::make_managed<Gtk::Button>();
    segment->add_css_class("settings-segment");
    segment->set_has_frame(false);
    segment->signal_clicked().connect([this, index] { selectedSignal_.emit(index); });
    // Leaving clears the hover only while it is still this segment's, so moving quickly to
    // the next one keeps the newer hover.
    trackHover(*segment, [this, index](bool inside) {
      if (inside)
        hovered_ = index;
      else if (hovered_ == index)
        hovered_ = -1;
    });
    append(*segment);
    segments_.push_back(segment);
  }
  for (std::size_t i = 0; i < titles.size(); ++i) segments_[i]->set_label(titles[i]);
  setSelected(selected_);
}

void SettingsSegmentedControl::setSelected(int index) {
  selected_ = index;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    if (static_cast<int>(i) == index)
      segments_[i]->add_css_class("selected");
    else
      segments_[i]->remove_css_class("selected");
  }
}

void styleSettingsButton(Gtk::Button& button, SettingsButtonStyle style) {
  button.add_css_class(style == SettingsButtonStyle::quiet ? "settings-quiet" : "settings-primary");
  button.set_has_frame(false);
}

}  // namespace Nimbrel::Views
