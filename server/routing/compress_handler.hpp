#pragma once
// FilteredCompressHandler: compresses response bodies with gzip (RFC 1952) or raw deflate
// (RFC 1951), for every request that its exclude list does not name.
//
// The coding comes from the request's "Accept-Encoding": gzip when the client lists it,
// otherwise deflate, otherwise none; a coding listed with quality zero ("gzip;q=0") counts as
// not listed. Whether to compress is decided at the first body byte: an answer whose headers
// are out already, that carries "Content-Encoding" (a handler compressed it itself), or that
// is partial (status 206 or a "Content-Range" header) passes unchanged. A compressed answer
// gets "Content-Encoding" and loses "Content-Length"; an answer without a body gets neither.
#include "server/web/http/handler.hpp"
#include "server/web/http/route_list.hpp"

#include <string_view>

namespace Pavona::Routing {

enum class Coding { Identity, Gzip, Deflate };

// The coding for the "Accept-Encoding" field values (several fields count as one list).
// Names compare without regard to case; parameters other than "q" are ignored.
Coding accepted_coding(std::string_view accept_encoding);

class FilteredCompressHandler : public Http::Handler {
 public:
  explicit FilteredCompressHandler(Http::RouteList exclude) : exclude_(std::move(exclude)) {}
  Core::Task<void> call(Http::Context& ctx) override;

 private:
  Http::RouteList exclude_;
};

}  // namespace Pavona::Routing
