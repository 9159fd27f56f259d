/*
 * Wraps a libsoup server whose one handler receives the requests for all paths. serve copies the
 * request into plain strings, records it, and looks for a route; the reply is then either written
 * at once or the message is paused and put on the held list. answerHeld later writes the same
 * reply to all held messages and resumes them. The work happens in main loop callbacks, so a test
 * has to let the loop run between sending and checking.
 */
#include "tests/app/loopback_server.hpp"

#include <libsoup/soup.h>

#include <stdexcept>

namespace NimbrelTest {

// Header names are compared without regard to ASCII case; if a name occurs more than once, the
// first value is returned.
std::optional<std::string> LoopbackServer::Request::header(std::string_view name) const {
  for (const auto& [field, value] : headers)
    if (g_ascii_strcasecmp(field.c_str(), std::string(name).c_str()) == 0) return value;
  return std::nullopt;
}

LoopbackServer::LoopbackServer() : server_(soup_server_new(nullptr, nullptr)) {
  GError* error = nullptr;
  // Port 0 lets the system choose a free port, so tests running side by side do not collide. The
  // chosen port is read back from the server's address below.
  if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("LoopbackServer: " + message);
  }
  GSList* uris = soup_server_get_uris(server_);
  port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  // A null path registers the handler for all paths; the 404 for unknown ones is made in serve.
  // The small lambda adapts libsoup's signature to serve, whose void pointers keep libsoup's types
  // out of the header.
  soup_server_add_handler(
      server_, nullptr,
      [](SoupServer* server, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
        serve(server, message, path, nullptr, self);
      },
      this, nullptr);
}

LoopbackServer::~LoopbackServer() {
  // Drops the reference that serve took for each message still waiting.
  for (void* message : held_) g_object_unref(message);
  soup_server_disconnect(server_);
  g_object_unref(server_);
}

void LoopbackServer::handle(const std::string& path, Handler handler) { routes_.push_back({path, std::move(handler)}); }

std::string LoopbackServer::url(std::string_view pathAndQuery) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(pathAndQuery);
}

void LoopbackServer::serve(SoupServer*, void* raw, const char* path, void*, void* self) {
  auto* server = static_cast<LoopbackServer*>(self);
  auto* message = static_cast<SoupServerMessage*>(raw);
  Request request;
  request.method = soup_server_message_get_method(message);
  request.path = path;
  const char* query = g_uri_get_query(soup_server_message_get_uri(message));
  // libsoup gives null when the address has no query.
  request.query = query ? query : "";
  soup_message_headers_foreach(
      soup_server_message_get_request_headers(message),
      [](const char* name, const char* value, gpointer out) {
        static_cast<std::vector<std::pair<std::string, std::string>>*>(out)->emplace_back(name, value);
      },
      &request.headers);
  // Recorded before the route is looked up, so requests that end in 404 or are held count too.
  server->requests_.push_back(request);

  Reply reply;
  reply.status = 404;
  reply.body = R"({"error":"not found"})";
  // The loop does not stop at a match: with two routes for one path both handlers run and the
  // later one's reply is used. Paths must be equal in full; the query plays no part.
  for (const Route& route : server->routes_)
    if (route.path == request.path) reply = route.handler(request);
  if (reply.hang) {
    // Without the pause libsoup would send the response as soon as this callback returns. The
    // extra reference keeps the message alive until answerHeld or the destructor releases it.
    soup_server_message_pause(message);
    g_object_ref(message);
    server->held_.push_back(message);
    return;
  }
  answer(message, reply);
}

std::size_t LoopbackServer::answerHeld(const Reply& reply) {
  // The list is taken over and emptied first, so messages held from now on belong to the next
  // call.
  const std::vector<void*> held = std::move(held_);
  held_.clear();
  for (void* raw : held) {
    auto* message = static_cast<SoupServerMessage*>(raw);
    // The response has to be complete before the message resumes, and the reference is given up
    // last because both calls still use the message.
    answer(message, reply);
    soup_server_message_unpause(message);
    g_object_unref(message);
  }
  return held.size();
}

void LoopbackServer::answer(void* raw, const Reply& reply) {
  auto* message = static_cast<SoupServerMessage*>(raw);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  for (const auto& [name, value] : reply.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  if (reply.chunked) soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
  soup_server_message_set_status(message, reply.status, nullptr);
  // The body is copied because the reply may be gone before libsoup has sent it.
  soup_server_message_set_response(message, reply.contentType.c_str(), SOUP_MEMORY_COPY, reply.body.data(),
                                   reply.body.size());
  // A chunked body is sent as it grows and ends only when it is marked complete.
  if (reply.chunked) soup_message_body_complete(soup_server_message_get_response_body(message));
}

}  // namespace NimbrelTest
