/*
 * Supplies the small widgets and placeholders from which the detail page is put together, along
 * with its style sheet and the check for animations. The widget functions return managed widgets,
 * which the container they are put in then owns. The two skeleton functions build nested boxes of
 * grey blocks and wrap them in a group carrying a translated loading text.
 */
#include "app/views/video_detail_sections_view.hpp"

#include "app/translations/l10n.hpp"
#include "app/views/lumet_widgets.hpp"
#include "app/views/main_window_parts.hpp"
#include "app/views/skeleton_view.hpp"
#include "app/views/view_resources.hpp"

#include <gdkmm/display.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/settings.h>
#include <gtkmm/stylecontext.h>

namespace Nimbrel::Views {

void installDetailStyle() {
  // Without this guard every page opened would add another copy of the sheet to the display. The
  // flag is kept for the life of the process.
  static bool installed = false;
  if (installed) return;
  installed = true;
  auto provider = Gtk::CssProvider::create();
  provider->load_from_resource(viewResource("detail_page.css"));
  // One step above application priority, so these rules win over sheets installed at that
  // priority.
  Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

bool animationsEnabled() {
  auto settings = Gtk::Settings::get_default();
  // With no settings object, as when there is no default display, animations count as enabled.
  return !settings || settings->property_gtk_enable_animations().get_value();
}

Gtk::Label& addLabel(Gtk::Box& box, const std::string& text, std::initializer_list<const char*> classes) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->set_xalign(0);
  for (const char* c : classes) l->add_css_class(c);
  box.append(*l);
  // The box owns the label; the reference lets the caller go on adjusting it, as
  // videoDetailsFailure does to turn on wrapping.
  return *l;
}

Gtk::Label& captionLabel(const std::string& text) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->set_xalign(0);
  l->add_css_class("lumet-caption");
  return *l;
}

Gtk::Box& detailSpacer(int minimum) {
  auto* s = Gtk::make_managed<Gtk::Box>();
  s->set_hexpand(true);
  // The minimum holds for the width; -1 leaves the height to the content.
  s->set_size_request(minimum, -1);
  return *s;
}

SkeletonBlock& skeletonBlock(int width, int height, int radius) {
  auto* block = Gtk::make_managed<SkeletonBlock>(width, height, radius);
  block->add_css_class("detail-skeleton");
  return *block;
}

Gtk::Widget& videoDetailsSkeleton() {
  auto* group = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 20);
  auto* title = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 9);
  title->append(skeletonBlock(-1, 25, 6));
  title->append(skeletonBlock(260, 19, 5));
  group->append(*title);
  auto* channel = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  // A radius of 21 is half of 42, which makes this block a circle in the place of the channel's
  // picture.
  channel->append(skeletonBlock(42, 42, 21));
  auto* names = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 7);
  names->set_valign(Gtk::Align::CENTER);
  names->append(skeletonBlock(132, 13, 4));
  names->append(skeletonBlock(88, 10, 4));
  channel->append(*names);
  auto* space = Gtk::make_managed<Gtk::Box>();
  // The expanding gap pushes the two button blocks to the right edge and keeps at least 8 pixels
  // free before them.
  space->set_hexpand(true);
  space->set_size_request(8, -1);
  channel->append(*space);
  for (int w : {72, 92}) {
    auto& b = skeletonBlock(w, 36, 10);
    b.set_valign(Gtk::Align::CENTER);
    channel->append(b);
  }
  group->append(*channel);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  box->add_css_class("detail-skeleton-box");
  box->append(skeletonBlock(190, 10, 4));
  box->append(skeletonBlock(-1, 11, 4));
  box->append(skeletonBlock(-1, 11, 4));
  box->append(skeletonBlock(220, 11, 4));
  group->append(*box);
  return *Gtk::make_managed<SkeletonGroup>(*group, L10n::t("正在加载视频详情"));
}

Gtk::Box& videoDetailsFailure(const std::string& message, const std::function<void()>& reload) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  addLabel(*box, message, {"lumet-subtle"}).set_wrap(true);
  auto* button = Gtk::make_managed<Gtk::Button>(L10n::t("重新加载详情"));
  styleLumetButton(*button, LumetButtonVariant::secondary, true);
  button->set_halign(Gtk::Align::START);
  // The signal keeps its own copy of `reload`, so the caller's function object may go; what it
  // captured must last as long as the button.
  button->signal_clicked().connect(reload);
  box->append(*button);
  return *box;
}

Gtk::Widget& recommendationsSkeleton() {
  auto* group = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
  for (int row = 0; row < 3; ++row) {
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    // This block sets the row's height: the texts beside it need 2 + 12 + 7 + 12 + 7 + 9 = 49
    // pixels, less than 72.
    line->append(skeletonBlock(128, 72, 8));
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 7);
    texts->set_margin_top(2);
    texts->set_hexpand(true);
    texts->append(skeletonBlock(-1, 12, 4));
    // The middle row gets a shorter second line, so that the three rows do not look stamped from
    // one form.
    texts->append(skeletonBlock(row == 1 ? 112 : 132, 12, 4));
    texts->append(skeletonBlock(82, 9, 4));
    line->append(*texts);
    group->append(*line);
  }
  return *Gtk::make_managed<SkeletonGroup>(*group, L10n::t("正在加载推荐视频"));
}

}  // namespace Nimbrel::Views
