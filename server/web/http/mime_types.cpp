/*
 * Finds a file name's media type by its extension in a fixed table. mime_type() cuts off the
 * directories, takes the text from the last dot on and asks find(), first with the extension as
 * written and then with a lower-case copy. An empty view from find() means that the extension is
 * not listed, and leads to the default.
 */
#include "server/web/http/mime_types.hpp"

#include <array>
#include <string>
#include <utility>

namespace Pavona::Http {

namespace {

using Entry = std::pair<std::string_view, std::string_view>;

// Text types carry their character set, as browsers would otherwise guess it.
constexpr std::array kTypes{
    Entry{".css", "text/css; charset=utf-8"},
    Entry{".js", "text/javascript; charset=utf-8"},
    Entry{".mjs", "text/javascript; charset=utf-8"},
    Entry{".json", "application/json"},
    Entry{".map", "application/json"},
    Entry{".webmanifest", "application/manifest+json"},
    Entry{".html", "text/html; charset=utf-8"},
    Entry{".htm", "text/html; charset=utf-8"},
    Entry{".txt", "text/plain; charset=utf-8"},
    Entry{".xml", "application/xml"},
    Entry{".vtt", "text/vtt; charset=utf-8"},
    Entry{".svg", "image/svg+xml"},
    Entry{".png", "image/png"},
    Entry{".jpg", "image/jpeg"},
    Entry{".jpeg", "image/jpeg"},
    Entry{".gif", "image/gif"},
    Entry{".webp", "image/webp"},
    Entry{".avif", "image/avif"},
    Entry{".ico", "image/x-icon"},
    Entry{".woff", "font/woff"},
    Entry{".woff2", "font/woff2"},
    Entry{".ttf", "font/ttf"},
    Entry{".otf", "font/otf"},
    Entry{".eot", "application/vnd.ms-fontobject"},
    Entry{".mp4", "video/mp4"},
    Entry{".webm", "video/webm"},
    Entry{".mp3", "audio/mpeg"},
    Entry{".ogg", "audio/ogg"},
    Entry{".wasm", "application/wasm"},
    Entry{".pdf", "application/pdf"},
    Entry{".gz", "application/gzip"},
};

std::string_view find(std::string_view extension) {
  for (const auto& [ext, type] : kTypes)
    if (ext == extension) return type;
  return {};
}

}  // namespace

std::string_view mime_type(std::string_view file_name) {
  const std::size_t slash = file_name.rfind('/');
  // Without this cut a dot in a directory would count: "v1.2/README" has no extension, rather than
  // ".2/README".
  const std::string_view base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  // The dot stays, as the table's keys have it: "a.tar.gz" gives ".gz", and a name such as ".css"
  // is all extension.
  const std::string_view extension = base.substr(dot);
  if (const std::string_view type = find(extension); !type.empty()) return type;
  // Names found as written are spared this copy; "PHOTO.JPG" needs it. Only A to Z are changed,
  // whatever the locale.
  std::string lower{extension};
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (const std::string_view type = find(lower); !type.empty()) return type;
  return "application/octet-stream";
}

}  // namespace Pavona::Http
