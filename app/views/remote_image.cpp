/*
 * Shows a cached picture with an icon standing in for it. load() first returns to the icon, then
 * takes the bytes from memory at once or starts a coroutine that fetches them. Both ways end in
 * show(), which decodes the bytes and alone marks the address as loaded.
 */
#include "app/views/remote_image.hpp"

#include <gdkmm/pixbufloader.h>
#include <gdkmm/texture.h>

namespace Nimbrel::Views {

RemoteImage::RemoteImage(Pages::ImageCacheStore& store, const std::string& icon, int iconSize, const char* shape)
    : store_(store), icon_(icon, iconSize) {
  add_css_class(shape);
  set_overflow(Gtk::Overflow::HIDDEN);
  picture_.set_content_fit(Gtk::ContentFit::COVER);
  picture_.set_can_shrink(true);
  set_child(picture_);
  icon_.set_halign(Gtk::Align::CENTER);
  icon_.set_valign(Gtk::Align::CENTER);
  icon_.add_css_class("lumet-subtle");
  add_overlay(icon_);
}

void RemoteImage::load(const std::optional<std::string>& url, bool allowsNetwork) {
  // Only a decoded picture sets loaded_, so asking again for a shown address costs nothing, while
  // a failed one is tried anew.
  if (url && url == loaded_) return;
  loading_.reset();
  loaded_.reset();
  picture_.set_paintable({});
  icon_.set_visible(true);
  if (!url) return;
  if (const auto hit = store_.memoryHit(*url)) {
    show(*url, *hit);
    return;
  }
  loading_ = std::make_unique<Platform::TaskGroup>();
  loading_->spawn([this, url = *url, allowsNetwork](std::shared_ptr<Platform::Cancellation> c) {
    return fetch(url, allowsNetwork, std::move(c));
  });
}

Platform::Task<void> RemoteImage::fetch(std::string url, bool allowsNetwork,
                                        std::shared_ptr<Platform::Cancellation> c) {
  try {
    std::string bytes = co_await store_.data(url, allowsNetwork, *c);
    // Another load may have begun during the wait; a cancelled fetch must not put its picture over
    // the newer one.
    if (!c->isCancelled()) show(url, bytes);
  } catch (...) {
    // The placeholder stays; the next load of the address tries again.
  }
}

void RemoteImage::show(const std::string& url, const std::string& bytes) {
  try {
    // write() and close() throw on bytes that are no picture, before the icon is hidden or loaded_
    // is set, so the placeholder stays.
    auto loader = Gdk::PixbufLoader::create();
    loader->write(reinterpret_cast<const guint8*>(bytes.data()), bytes.size());
    loader->close();
    picture_.set_paintable(Gdk::Texture::create_for_pixbuf(loader->get_pixbuf()));
    icon_.set_visible(false);
    loaded_ = url;
  } catch (const Glib::Error&) {
  }
}

}  // namespace Nimbrel::Views
