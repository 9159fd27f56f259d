#pragma once
// The information document that the benchmark's `videos` rows carry: about 4.6 KB, shaped
// like a cached video's document without its stream lists.
#include <boost/json/object.hpp>

namespace BenchDatabase {

boost::json::object video_document();

}  // namespace BenchDatabase
