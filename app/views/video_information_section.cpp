/*
 * Builds a video's title row, channel row with its action buttons, and description box from one
 * record, then updates the changing parts in place. The constructor creates the widgets and keeps
 * pointers to those that change; refreshState, refreshCopy and refreshDescription later write to
 * them. Until refreshState has run, the save button has no text and the copy button no tooltip.
 * Clicks on copy, save and channel only emit signals, and the receiver does the work.
 */
#include "app/views/video_information_section.hpp"

#include "app/library/favorites_store.hpp"
#include "app/pages/image_cache_store.hpp"
#include "app/pages/native_page_layout.hpp"
#include "app/player/video_detail_sections.hpp"
#include "app/player/video_timestamp_text.hpp"
#include "app/routing/date.hpp"
#include "app/routing/video_api_urls.hpp"
#include "app/routing/watch_entry.hpp"
#include "app/translations/l10n.hpp"
#include "app/views/lumet_icon.hpp"
#include "app/views/lumet_label.hpp"
#include "app/views/lumet_widgets.hpp"
#include "app/views/main_window_parts.hpp"
#include "app/views/remote_image.hpp"
#include "app/views/video_cache_button.hpp"
#include "app/views/video_detail_sections_view.hpp"
#include "app/views/wrap_layout.hpp"

#include <gtkmm/button.h>
#include <gtkmm/label.h>

namespace Nimbrel::Views {

namespace {

// The record's publishing line in `language`. The server wrote its text in the words of the
// language the record was asked for in: after a change to a language of other words the line is
// the publishing time in the new words (the server's text when the record has no time).
std::optional<std::string> publishedLine(const VideoMetadata& m, AppLanguage askedIn, AppLanguage language) {
  // Languages that share a server locale count as the same here, so a switch between them still
  // takes the path below. The relative time is worked out against the current date at this call
  // and does not advance by itself.
  if (m.published && serverLocale(askedIn) != serverLocale(language))
    return WatchEntry::relativeTimeText(Date{Seconds(static_cast<double>(*m.published))}, currentDate(), language,
                                        [language](std::string_view text) { return L10n::t(text, language); });
  return Pages::shownPublished(m.publishedText, m.published, language);
}

}  // namespace

VideoInformationSection::VideoInformationSection(const VideoMetadata& m, Inputs inputs)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 20), in_(std::move(inputs)) {
  append(titleRow(m));
  append(channelRow(m));
  append(descriptionBox(m));
}

Gtk::Box& VideoInformationSection::titleRow(const VideoMetadata& m) {
  auto* titleRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  title_ = &addLabel(*titleRow, m.title, {"detail-title"});
  title_->set_wrap(true);
  title_->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  title_->set_selectable(true);
  // GTK makes a label focusable when it becomes selectable, so focus has to be turned off after
  // set_selectable.
  title_->set_focusable(false);
  title_->set_hexpand(true);
  copy_ = Gtk::make_managed<Gtk::Button>();
  copy_->add_css_class("detail-plain");
  copy_->add_css_class("detail-copy");
  copy_->set_valign(Gtk::Align::CENTER);
  copyIcon_ = Gtk::make_managed<LumetIcon>("link-simple", 18);
  copy_->set_child(*copyIcon_);
  copy_->signal_clicked().connect([this] { copyLink_.emit(); });
  titleRow->append(*copy_);
  return *titleRow;
}

Gtk::Box& VideoInformationSection::channelRow(const VideoMetadata& m) {
  // The channel on the left, the actions on the right; the actions wrap onto more lines
  // where the column is too narrow for them in one.
  auto* channel = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  const auto channelAddress = Pages::channelAddress(m.authorId);
  // The avatar, the name and the channel button of the action row share this handler. The address
  // is captured by value because the buttons outlive this call; without an address a click does
  // nothing.
  auto openChannel = [this, channelAddress] {
    if (channelAddress) navigate_.emit(*channelAddress);
  };
  // The author's name is joined in before the lookup, so L10n::t receives the finished sentence
  // and not a pattern. The subscriber and view counts below are handled the same way.
  const std::string openText = L10n::t("打开 " + m.author + " 的频道");
  auto* avatarButton = Gtk::make_managed<Gtk::Button>();
  avatarButton->add_css_class("detail-plain");
  auto* avatar = Gtk::make_managed<RemoteImage>(in_.images, "user", 16, "native-avatar");
  avatar->set_size_request(42, 42);
  // Stays empty when the record has no thumbnail or imageURL gives nothing for the first one; load
  // is still called then, without an address.
  std::optional<std::string> avatarURL;
  if (!m.authorThumbnails.empty())
    if (auto url = VideoAPI::imageURL(m.authorThumbnails.front().url)) avatarURL = url->string();
  avatar->load(avatarURL, true);
  avatarButton->set_child(*avatar);
  avatarButton->set_tooltip_text(openText);
  avatarButton->set_valign(Gtk::Align::CENTER);
  avatarButton->signal_clicked().connect(openChannel);
  channel->append(*avatarButton);
  auto* nameButton = Gtk::make_managed<Gtk::Button>();
  nameButton->add_css_class("detail-plain");
  auto* names = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
  addLabel(*names, m.author, {"detail-author"}).set_ellipsize(Pango::EllipsizeMode::END);
  if (m.subCountText) {
    const std::string shown = Pages::compactShortText(*m.subCountText, currentAppLanguage());
    addLabel(*names, L10n::t(shown + " 位订阅者"), {"lumet-caption"}).set_ellipsize(Pango::EllipsizeMode::END);
  }
  nameButton->set_child(*names);
  nameButton->set_tooltip_text(openText);
  nameButton->set_valign(Gtk::Align::CENTER);
  nameButton->signal_clicked().connect(openChannel);
  channel->append(*nameButton);
  channel->append(detailSpacer(8));
  channel->append(actionRow(openChannel));
  return *channel;
}

// Makes the save, cache and channel buttons in a row that can wrap. The save button's text, icon
// state and sensitivity come from refreshState, as they depend on the favorites store.
Gtk::Box& VideoInformationSection::actionRow(const std::function<void()>& openChannel) {
  auto& actions = wrappingRow(8, true);
  actions.set_hexpand(true);
  save_ = Gtk::make_managed<Gtk::Button>();
  styleLumetButton(*save_, LumetButtonVariant::secondary, true);
  auto* saveRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  saveIcon_ = Gtk::make_managed<LumetIcon>("bookmark-simple", 16);
  saveText_ = Gtk::make_managed<Gtk::Label>();
  saveRow->append(*saveIcon_);
  saveRow->append(*saveText_);
  save_->set_child(*saveRow);
  save_->set_tooltip_text(L10n::t("选择要保存到的收藏夹"));
  save_->set_valign(Gtk::Align::CENTER);
  save_->signal_clicked().connect([this] { savePressed_.emit(); });
  actions.append(*save_);

  cache_ = Gtk::make_managed<VideoCacheButton>(in_.model, in_.cacheStatus);
  actions.append(*cache_);

  auto* channelButton = Gtk::make_managed<Gtk::Button>(L10n::t("频道与订阅"));
  styleLumetButton(*channelButton, LumetButtonVariant::secondary, true);
  channelButton->set_valign(Gtk::Align::CENTER);
  channelButton->signal_clicked().connect(openChannel);
  actions.append(*channelButton);
  return actions;
}

Gtk::Box& VideoInformationSection::descriptionBox(const VideoMetadata& m) {
  auto* description = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 14);
  description->add_css_class("detail-box");
  auto* stats = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 16);
  const AppLanguage language = currentAppLanguage();
  auto& counts = wrappingRow(16, false);
  counts.set_hexpand(true);
  // Presence is tested, not the value, so a count of 0 is still shown while an absent one leaves
  // no label. The like count below follows the same rule.
  if (m.viewCount) counts.append(captionLabel(L10n::t(Pages::groupedNumber(*m.viewCount, language) + " 次观看")));
  if (const auto published = publishedLine(m, in_.model.metadataLanguage(), language))
    counts.append(captionLabel(*published));
  stats->append(counts);
  if (m.likeCount) {
    auto* likes = Gtk::make_managed<LumetLabel>(Pages::groupedNumber(*m.likeCount, language), "thumbs-up");
    likes->add_css_class("lumet-caption");
    likes->set_valign(Gtk::Align::START);
    stats->append(*likes);
  }
  description->append(*stats);
  // Without a description neither the label nor the expand button is made, and refreshDescription
  // then returns at its first check.
  if (m.description && !m.description->empty()) {
    description_ = &addLabel(*description, "", {"detail-description"});
    description_->set_wrap(true);
    description_->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    description_->set_selectable(true);
    description_->set_focusable(false);
    // The false connects this handler ahead of GTK's own. When openLink returns true the link is
    // handled and GTK does not open it; false lets GTK go on with it.
    description_->signal_activate_link().connect([this](const Glib::ustring& uri) { return in_.openLink(uri); }, false);
    expand_ = Gtk::make_managed<Gtk::Button>();
    expand_->add_css_class("detail-plain");
    expand_->add_css_class("detail-expand");
    expand_->set_halign(Gtk::Align::START);
    expand_->signal_clicked().connect([this] {
      in_.descriptionExpanded = !in_.descriptionExpanded;
      refreshDescription();
    });
    description->append(*expand_);
    // The label was created empty and gets its text here, after expand_ exists, because
    // refreshDescription also sets that button's label.
    refreshDescription();
  }
  descriptionBox_ = description;
  // Worked out once from what was actually built: a view count or publishing line in counts, a
  // like count, or a description label. refreshState uses it to decide whether the box shows.
  descriptionHasContent_ = counts.get_first_child() || m.likeCount || description_;
  return *description;
}

std::string VideoInformationSection::titleText() const { return title_->get_text(); }

// Fills the label for the current expanded or collapsed state. The text comes from the model's
// record, not from the one given to the constructor, so with no record in the model the label
// keeps what it has.
void VideoInformationSection::refreshDescription() {
  if (!description_ || !in_.model.metadata() || !in_.model.metadata()->description) return;
  const auto& m = *in_.model.metadata();
  const std::string text =
      in_.descriptionExpanded ? *m.description : DetailSections::collapsedDescription(*m.description, 3);
  // set_markup parses Pango markup, so plain description text must not be passed directly: a bare
  // ampersand would make the parse fail.
  description_->set_markup(VideoTimestampText::markup(text, m.lengthSeconds));
  // The cut above works on the text, while this limit counts lines as wrapped on screen: a single
  // paragraph that wraps to 7 lines shows 3 and an ellipsis. GTK applies the limit only when the
  // label both wraps and ellipsizes, so the two settings change together; -1 lifts it.
  description_->set_lines(in_.descriptionExpanded ? -1 : 3);
  description_->set_ellipsize(in_.descriptionExpanded ? Pango::EllipsizeMode::NONE : Pango::EllipsizeMode::END);
  expand_->set_label(L10n::t(in_.descriptionExpanded ? "收起简介" : "展开简介"));
}

// Switches the button between its normal and confirmed look. It sets both states in full, so
// repeated calls with the same value change nothing.
void VideoInformationSection::refreshCopy(bool copied) {
  copyIcon_->setName(copied ? "check" : "link-simple");
  if (copied) {
    copy_->add_css_class("copied");
  } else {
    copy_->remove_css_class("copied");
  }
  copy_->set_tooltip_text(L10n::t(copied ? "已复制" : "复制 YouTube 链接"));
  setAccessibleLabel(*copy_, L10n::t(copied ? "已复制 YouTube 链接" : "复制 YouTube 链接"));
}

// Brings the copy, save and cache buttons and the box's visibility up to date with the model and
// the favorites store. It does nothing while the model has no record, and it leaves the
// description text to refreshDescription.
void VideoInformationSection::refreshState(bool copied) {
  if (!in_.model.metadata()) return;
  refreshCopy(copied);
  const VideoMetadata& m = *in_.model.metadata();
  const bool saved = in_.favorites.contains(m.videoId);
  saveIcon_->setName(saved ? "bookmark-simple-fill" : "bookmark-simple");
  if (saved) {
    saveIcon_->add_css_class("detail-saved");
  } else {
    saveIcon_->remove_css_class("detail-saved");
  }
  saveText_->set_text(L10n::t(saved ? "已收藏" : "收藏"));
  // The button stays insensitive until the favorites are loaded, since the saved state shown
  // before that may not be the real one.
  save_->set_sensitive(in_.favorites.isLoaded());
  setAccessibleLabel(*save_, L10n::t(saved ? "编辑视频收藏" : "收藏视频"));

  cache_->refresh(m);
  // Visibility depends on the load state as well as the content, so it has to be worked out again
  // when the full record arrives or its load fails.
  descriptionBox_->set_visible(DetailSections::descriptionBox(descriptionHasContent_, in_.model.hasFullMetadata(),
                                                              in_.model.recordLoadFailed()) !=
                               DetailSections::DescriptionBox::hidden);
}

}  // namespace Nimbrel::Views
