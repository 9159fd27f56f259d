// libFuzzer target for a caption track's timed-text XML turned into WebVTT. Whatever the
// document holds, the conversion gives a document that starts with the WebVTT header, or stops
// with the errors it names (Xml::Error, TimedTextError).
#include "lib/xml/error.hpp"
#include "server/content/videos/captions.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  const Pavona::Videos::Captions::Metadata track{"English", "en", "https://platform.test/timedtext", false};
  try {
    const std::string vtt = track.timedtext_to_vtt(xml);
    if (vtt.rfind("WEBVTT\nKind: captions\nLanguage: en\n\n", 0) != 0) std::abort();
  } catch (const Xml::Error&) {
  } catch (const Pavona::Videos::Captions::TimedTextError&) {
  }
  return 0;
}
