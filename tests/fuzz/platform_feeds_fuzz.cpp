// libFuzzer target for the platform's Atom feeds as the server reads them: a channel's entries,
// written again as the server's channel feed, and a playlist's feed turned to the server's
// addresses. Whatever the text, each gives a document or stops with the errors it names.
#include "lib/xml/error.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/pages/atom/atom_document.hpp"
#include "server/pages/atom/platform_feed.hpp"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view feed(reinterpret_cast<const char*>(data), size);
  try {
    const auto entries = Pavona::Atom::channel_feed_entries(feed);
    const std::string document =
        Pavona::Atom::channel_document("UCfuzz", entries, "http://h.test", "http://h.test/feed/channel/UCfuzz", "a=1");
    if (document.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed", 0) != 0) std::abort();
  } catch (const Xml::Error&) {
  } catch (const Pavona::TextError&) {
  } catch (const std::invalid_argument&) {
  }
  try {
    const std::string rewritten = Pavona::Atom::rewritten_playlist_feed(feed, "http://h.test", "t=1");
    // Written without the XML declaration; an instruction of the feed's own (`<?xml0 …?>`)
    // stays.
    const bool declared = rewritten.rfind("<?xml", 0) == 0 && rewritten.size() > 5 &&
                          (rewritten[5] == ' ' || rewritten[5] == '\t' || rewritten[5] == '\n' || rewritten[5] == '\r');
    if (declared) std::abort();
  } catch (const Xml::Error&) {
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
