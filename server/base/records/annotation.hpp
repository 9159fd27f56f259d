#pragma once
// A video's cached annotation document: one row of `annotations`.
#include <string>

namespace Pavona {

struct Annotation {
  std::string id;           // the video id
  std::string annotations;  // the XML document as text

  bool operator==(const Annotation&) const = default;
};

}  // namespace Pavona
