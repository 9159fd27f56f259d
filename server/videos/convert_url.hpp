#pragma once
// The address of one stream of a video, repaired for use.
#include <boost/json/fwd.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Pavona::Videos::Parser {

// The URL of a format object of the streaming data: the "url" parameter of its
// "signatureCipher" when it has one (the signature itself is not applied), else its "url";
// the query is read as form parameters and written again in their order with standard
// form encoding. "" when the format holds no readable URL, or one with blanks or control
// characters. Never throws; failures are logged at debug level.
std::string convert_url(const boost::json::object& format);

// Form parameters in their order ("+" and "%XX" decoded), and their encoded text: every
// byte but letters, digits, '-', '.', '_' and '~' written %XX, a blank as "+".
using QueryParams = std::vector<std::pair<std::string, std::string>>;
QueryParams parse_query(std::string_view query);
std::string encode_query(const QueryParams& params);

}  // namespace Pavona::Videos::Parser
