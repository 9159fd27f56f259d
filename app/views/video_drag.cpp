/*
 * Wraps a FavoriteVideo in a GValue of a boxed type for dragging and unwraps it again at the drop,
 * each side working on its own copy.
 */
#include "app/views/video_drag.hpp"

namespace Nimbrel::Views {

GType videoDragType() {
  // The function-local static registers the type once; GLib refuses the same type name a second
  // time.
  static const GType type = g_boxed_type_register_static(
      "NimbrelVideoDragPayload",
      [](gpointer video) -> gpointer {
        return new Library::FavoriteVideo(*static_cast<Library::FavoriteVideo*>(video));
      },
      [](gpointer video) { delete static_cast<Library::FavoriteVideo*>(video); });
  return type;
}

Glib::RefPtr<Gdk::ContentProvider> videoDragContent(const Library::FavoriteVideo& video) {
  GValue value = G_VALUE_INIT;
  g_value_init(&value, videoDragType());
  g_value_set_boxed(&value, &video);
  GdkContentProvider* provider = gdk_content_provider_new_for_value(&value);
  // The provider has copied the value by now, so this frees only the local copy.
  g_value_unset(&value);
  return Glib::wrap(provider);
}

std::optional<Library::FavoriteVideo> droppedVideo(const Glib::ValueBase& value) {
  if (!G_VALUE_HOLDS(value.gobj(), videoDragType())) return std::nullopt;
  const auto* video = static_cast<const Library::FavoriteVideo*>(g_value_get_boxed(value.gobj()));
  if (!video) return std::nullopt;
  return *video;
}

}  // namespace Nimbrel::Views
