#pragma once
// The address of one stream of a video, repaired for use.
#include <boost/json/fwd.hpp>

#include <string>

namespace Pavona::Videos::Parser {

// The URL of a format object of the streaming data: the "url" parameter of its
// "signatureCipher" when it has one (the signature itself is not applied), else its "url";
// the query is read as form parameters and written again in their order with standard
// form encoding. "" when the format holds no readable URL, or one with blanks or control
// characters. Never throws; failures are logged at debug level.
std::string convert_url(const boost::json::object& format);

}  // namespace Pavona::Videos::Parser
