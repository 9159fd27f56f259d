/*
 * Serves flat-coloured JPEG pictures from a fake media host and counts how often each was asked
 * for. Pictures are encoded when a test adds them and kept as bytes under a video id or a path.
 * The host's thread looks them up in answer(), so the maps are shared under the mutex, while the
 * counts come from the host's own request log.
 */
#include "tests/support/fake_images/fake_images.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace TestSupport {

namespace {

// The video id of a thumbnail's path ("/vi/ID/NAME" or "/vi_webp/ID/NAME"); empty for another.
std::string_view thumbnail_id(std::string_view path) {
  // The order of the prefixes does not matter, as "/vi/" cannot match "/vi_webp/".
  // "/vi/abc/hq.jpg" gives "abc", and "/vi/abc" without a second slash gives nothing. The result
  // points into the caller's text.
  for (std::string_view prefix : {"/vi/", "/vi_webp/"}) {
    if (!path.starts_with(prefix)) continue;
    path.remove_prefix(prefix.size());
    const std::size_t slash = path.find('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  }
  return {};
}

// Whether `path` asks for the picture at `picture`: the same path, or it with size options.
bool names_picture(std::string_view path, std::string_view picture) {
  // The "=" keeps apart pictures whose paths share a beginning: "/a" answers "/a=s88" but not
  // "/ab".
  return path == picture || (path.starts_with(picture) && path.substr(picture.size()).starts_with('='));
}

FakeMedia::Answer jpeg(const std::string& bytes) { return {200, {{"Content-Type", "image/jpeg"}}, bytes}; }

}  // namespace

std::string flat_jpeg(int width, int height, Colour colour) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  if (!pixbuf) throw std::runtime_error("flat_jpeg: no memory for the picture");
  // The fill value is laid out as RGBA, so {220, 40, 180} becomes 0xDC28B400. The low byte is
  // alpha, which a pixbuf without an alpha channel ignores.
  gdk_pixbuf_fill(pixbuf, (guint32{colour.red} << 24) | (guint32{colour.green} << 16) | (guint32{colour.blue} << 8));
  gchar* data = nullptr;
  gsize size = 0;
  // The options are a variable argument list ended by a null, and the cast makes sure that null is
  // passed as a pointer.
  const gboolean saved =
      gdk_pixbuf_save_to_buffer(pixbuf, &data, &size, "jpeg", nullptr, "quality", "95", static_cast<char*>(nullptr));
  g_object_unref(pixbuf);
  if (!saved) throw std::runtime_error("flat_jpeg: gdk-pixbuf could not write a JPEG");
  // The size is given because JPEG data contains zero bytes; the copy must be made before g_free.
  std::string bytes(data, size);
  g_free(data);
  return bytes;
}

FakeImages::FakeImages() {
  host_.add_path("/*", [this](const FakeMedia::Request& request) { return answer(request); });
}

void FakeImages::add_thumbnail(const std::string& video_id, Colour colour) {
  // The picture is encoded before the lock is taken, so the host's thread does not wait for the
  // compression.
  std::string bytes = flat_jpeg(320, 180, colour);
  std::lock_guard lock(mutex_);
  thumbnails_[video_id] = std::move(bytes);
}

void FakeImages::add_picture(const std::string& path, Colour colour) {
  std::string bytes = flat_jpeg(176, 176, colour);
  std::lock_guard lock(mutex_);
  pictures_[path] = std::move(bytes);
}

FakeMedia::Answer FakeImages::answer(const FakeMedia::Request& request) {
  std::lock_guard lock(mutex_);
  if (const std::string_view id = thumbnail_id(request.path); !id.empty()) {
    if (auto found = thumbnails_.find(id); found != thumbnails_.end()) return jpeg(found->second);
  }
  // A scan rather than a lookup, since the request may carry size options that the stored path
  // lacks. A thumbnail path with an unknown id also comes through here.
  for (const auto& [path, bytes] : pictures_)
    if (names_picture(request.path, path)) return jpeg(bytes);
  return {404, {{"Content-Type", "text/plain"}}, "Not Found"};
}

std::size_t FakeImages::thumbnail_requests(const std::string& video_id) const {
  const std::vector<FakeMedia::Request> all = host_.requests();
  return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const FakeMedia::Request& r) {
    // The log holds requests whatever their answer, so a GET that got a 404 counts too.
    return r.method == "GET" && thumbnail_id(r.path) == video_id;
  }));
}

std::size_t FakeImages::picture_requests(const std::string& path) const {
  const std::vector<FakeMedia::Request> all = host_.requests();
  return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const FakeMedia::Request& r) {
    return r.method == "GET" && names_picture(r.path, path);
  }));
}

}  // namespace TestSupport
