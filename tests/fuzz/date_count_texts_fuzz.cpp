// libFuzzer target for the readers of the platform's date and count texts. Whatever the input,
// the tolerant readers never throw, the strict date reader throws nothing but its own text
// errors, a found calendar date exists, an edit note is split off inside the text, and a count
// is never negative.
#include "server/base/text/calendar_dates.hpp"
#include "server/base/text/dates.hpp"
#include "server/base/text/short_count.hpp"
#include "server/base/text/text_errors.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    Pavona::decode_date(text);
  } catch (const Pavona::TextError&) {
  }
  const Pavona::NotedTime split = Pavona::split_time_note(text);
  if (split.time.data() < text.data() || split.time.data() + split.time.size() > text.data() + text.size())
    std::abort();
  Pavona::read_date(split.time, "fuzzed date");
  if (const auto date = Pavona::find_calendar_date(text); date && !date->ok()) std::abort();
  if (Pavona::short_text_to_number(text) < 0) std::abort();
  return 0;
}
