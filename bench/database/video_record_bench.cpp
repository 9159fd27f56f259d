// The cost that reading a `videos` row into a Video adds to the statement: the parse of its
// information document (run.sh's select-record against select-row). Json::parse is measured
// beside a bare boost::json::parse of the same text, the floor for a tree with the default
// allocator; the difference is what reading doubles exactly costs. Each iteration also frees
// the tree, as a request does when it is done with the record.
#include "bench/database/video_document.hpp"
#include "lib/json/parse.hpp"
#include "lib/json/writer.hpp"

#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>

#include <string>

namespace {

const std::string& document_text() {
  static const std::string text = Json::write(boost::json::value(BenchDatabase::video_document()));
  return text;
}

void RecordParse(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    boost::json::object info = Json::parse_object(text);
    benchmark::DoNotOptimize(info);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(RecordParse);

void BareParse(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    boost::json::value info = boost::json::parse(text);
    benchmark::DoNotOptimize(info);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BareParse);

}  // namespace

BENCHMARK_MAIN();
