// reworded_recordings FROM TO [LEFT_OUT]: writes into TO/cases the recordings of FROM as
// another client would have made them, every third case left out from LEFT_OUT (0, 1 or 2;
// 2 when not given). See reworded_recordings.hpp.
#include "tests/support/reworded/reworded_recordings.hpp"

#include <cstdio>
#include <exception>
#include <string_view>

int main(int argc, char** argv) {
  const std::string_view left_out = argc == 4 ? argv[3] : "2";
  if ((argc != 3 && argc != 4) || (left_out != "0" && left_out != "1" && left_out != "2")) {
    std::fprintf(stderr, "Usage: reworded_recordings FROM TO [0|1|2]\n");
    return 2;
  }
  try {
    TestSupport::write_reworded_recordings(argv[1], argv[2], left_out[0] - '0');
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reworded_recordings: %s\n", e.what());
    return 1;
  }
  return 0;
}
