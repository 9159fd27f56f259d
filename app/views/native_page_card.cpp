/*
 * Shows one video, channel or playlist in a reusable grid card and reports the address to open
 * when it is pressed. fill picks a layout by the kind of data, sets the texts and images and
 * stores the addresses; the click handler and the menu's play action later emit through navigate_.
 * Since the same card is filled repeatedly, each fill has to overwrite or hide what the previous
 * item left.
 */
#include "app/views/native_page_card.hpp"

#include "app/routing/video_api_urls.hpp"
#include "app/translations/l10n.hpp"
#include "app/views/video_context_menu.hpp"

#include <gtkmm/gestureclick.h>

namespace Nimbrel::Views {

NativePageCard::NativePageCard(Pages::ImageCacheStore& images, const VideoMenuServices* menus)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 10),
      thumbnail_(images, "play", 16, "native-image"),
      avatar_(images, "user", 16, "native-avatar") {
  // Without menu services menu_ stays null, which fill and clearMenu check.
  if (menus) menu_ = std::make_unique<VideoContextMenu>(*this, *menus);
  add_css_class("native-card");
  set_size_request(220, -1);
  thumbnail_.set_size_request(-1, 124);
  avatar_.set_size_request(72, 72);
  avatar_.set_halign(Gtk::Align::START);
  badge_.add_css_class("native-badge");
  badge_.set_halign(Gtk::Align::END);
  badge_.set_valign(Gtk::Align::END);
  badge_.set_margin(5);
  thumbnailBox_.set_child(thumbnail_);
  thumbnailBox_.add_overlay(badge_);
  append(thumbnailBox_);
  append(avatar_);
  for (Gtk::Label* l : {&title_, &author_, &metadata_, &detail_}) {
    l->set_xalign(0);
    l->set_ellipsize(Pango::EllipsizeMode::END);
    append(*l);
  }
  title_.add_css_class("native-card-title");
  title_.set_wrap(true);
  title_.set_lines(2);
  author_.add_css_class("lumet-caption");
  metadata_.add_css_class("lumet-caption");
  detail_.add_css_class("lumet-caption");
  detail_.set_wrap(true);
  detail_.set_lines(3);
  auto click = Gtk::GestureClick::create();
  click->signal_released().connect([this](int, double x, double y) {
    // The author line opens the channel; the rest of the card the card's address.
    if (authorAddress_ && author_.get_visible()) {
      // The press comes in card coordinates and is moved into the author label's own before the
      // hit test. A hidden author line is skipped even when a channel address is stored.
      double ax = 0, ay = 0;
      if (translate_coordinates(author_, x, y, ax, ay) && author_.contains(ax, ay)) {
        navigate_.emit(*authorAddress_);
        return;
      }
    }
    if (address_) navigate_.emit(*address_);
  });
  add_controller(click);
}

// Defined here, where VideoContextMenu is a complete type, as the unique_ptr needs to delete it.
NativePageCard::~NativePageCard() = default;

void NativePageCard::fill(const Pages::CardData& data, bool allowsNetwork) {
  // Only the video branch sets this again, so a card reused for a channel or playlist must not
  // keep the old author's channel.
  authorAddress_.reset();
  const auto* video = std::get_if<Pages::VideoCardData>(&data);
  if (menu_ && video && video->menuAuthor) {
    // Holds a copy of the address, not a reference into data, because the menu may run it after
    // fill has returned.
    const auto play = [this, address = video->address] {
      if (address) navigate_.emit(*address);
    };
    menu_->setTarget({video->videoID, video->title, *video->menuAuthor, play, {}, {}});
  } else {
    // A recycled card drops the former video's menu.
    clearMenu();
  }
  if (video) {
    show(true, false);
    // Video thumbnails alone follow allowsNetwork; the avatar and the playlist cover below pass
    // true.
    thumbnail_.load(urlOf(VideoAPI::thumbnailURL(video->videoID)), allowsNetwork);
    badge_.set_visible(video->lengthSeconds.has_value());
    if (video->lengthSeconds) badge_.set_text(Pages::durationText(*video->lengthSeconds));
    title_.set_text(video->title);
    // An empty author counts as none, so the line takes no space.
    setOptional(author_, video->author && !video->author->empty() ? video->author : std::nullopt);
    if (video->authorID && !video->authorID->empty()) authorAddress_ = Pages::channelAddress(*video->authorID);
    setOptional(metadata_, video->metadata);
    detail_.set_visible(false);
    address_ = video->address;
    set_tooltip_text(video->title);
  } else if (const auto* channel = std::get_if<Pages::ChannelCardData>(&data)) {
    show(false, true);
    avatar_.load(channel->avatarURL, true);
    title_.set_text(channel->name);
    author_.set_visible(false);
    setOptional(
        metadata_,
        channel->subscribers
            ? std::optional(L10n::t(Pages::groupedNumber(*channel->subscribers, currentAppLanguage()) + " 位订阅者"))
            : std::nullopt);
    setOptional(detail_, channel->description && !channel->description->empty() ? channel->description : std::nullopt);
    address_ = channel->address;
    set_tooltip_text(L10n::t("打开频道 " + channel->name));
  } else if (const auto* list = std::get_if<Pages::PlaylistCardData>(&data)) {
    show(true, false);
    thumbnail_.load(list->thumbnailURL, true);
    badge_.set_visible(list->videoCount.has_value());
    if (list->videoCount) badge_.set_text(L10n::t(std::to_string(*list->videoCount) + " 个视频"));
    title_.set_text(list->title);
    setOptional(author_, list->author && !list->author->empty() ? list->author : std::nullopt);
    metadata_.set_visible(false);
    detail_.set_visible(false);
    address_ = list->address;
    set_tooltip_text(list->title);
  }
}

void NativePageCard::clearMenu() {
  if (menu_) menu_->clearTarget();
}

std::optional<std::string> NativePageCard::urlOf(const std::optional<Platform::Url>& url) {
  if (!url) return std::nullopt;
  return url->string();
}

void NativePageCard::setOptional(Gtk::Label& l, const std::optional<std::string>& text) {
  // A hidden label keeps its old text, which is replaced before it shows again.
  l.set_visible(text.has_value());
  if (text) l.set_text(*text);
}

void NativePageCard::show(bool thumbnail, bool avatar) {
  thumbnailBox_.set_visible(thumbnail);
  avatar_.set_visible(avatar);
}

}  // namespace Nimbrel::Views
