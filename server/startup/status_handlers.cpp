#include "server/startup/status_handlers.hpp"

#include <string_view>

#include "server/text/html_escape.hpp"

namespace Pavona::Startup {

namespace {

std::string plain_page(std::string_view title, std::string_view message) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  page.append(title).append("</title>\n</head>\n<body>\n<h1>").append(title).append("</h1>\n");
  if (!message.empty()) {
    page += "<p>";
    append_html_escaped(page, message);
    page += "</p>\n";
  }
  page += "</body>\n</html>\n";
  return page;
}

}  // namespace

Core::Task<std::string> not_found_handler(Http::Context&, const std::exception*) {
  co_return plain_page("404 Not Found", {});
}

Core::Task<std::string> server_error_handler(Http::Context&, const std::exception* error) {
  co_return plain_page("500 Internal Server Error", error ? error->what() : "");
}

}  // namespace Pavona::Startup
