#pragma once
// A video card dragged onto a folder of the sidebar: the card's video travels in a boxed type
// of this program only, so that nothing dropped from elsewhere reaches the folders.
#include "app/library/favorites_document.hpp"

#include <gdkmm/contentprovider.h>
#include <glibmm/value.h>

#include <optional>

namespace Nimbrel::Views {

GType videoDragType();
Glib::RefPtr<Gdk::ContentProvider> videoDragContent(const Library::FavoriteVideo& video);
// The video a drop of videoDragType() carries; nothing for an empty value.
std::optional<Library::FavoriteVideo> droppedVideo(const Glib::ValueBase& value);

}  // namespace Nimbrel::Views
