#pragma once
// The body stream of a response. Writes are buffered; flush() sends what is buffered (the
// headers first, once), close() ends the body. The stream a handler sees is the top of a
// chain: a handler may put an OutputFilter (a compressor, a sink) over the current output.
//
// A client that cannot be reached any more (closed or reset connection, a write that timed
// out, a TLS failure) does not make flush() or close() throw: the output is marked closed
// instead, and a later write() throws IoError("Closed stream"). Closing twice does nothing.
#include "server/base/core/task.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace Pavona::Http {

class Output {
 public:
  virtual ~Output() = default;

  // Throws IoError("Closed stream") once the output is closed.
  virtual void write(std::string_view bytes) = 0;
  // write() of a whole text the caller gives up: an output that buffers may keep the text
  // itself instead of a copy. A filter sees it as write().
  virtual void write_owned(std::string&& bytes) { write(bytes); }
  // write() of bytes that stay alive and unchanged as long as the server runs (a kept file): an
  // output that buffers may send them from where they are. A filter sees it as write().
  virtual void write_lasting(std::string_view bytes) { write(bytes); }
  // write() of a text others hold as well, unchanged while any holds it: an output that buffers
  // may hold it too and send it from where it is. A filter sees it as write().
  virtual void write_shared(std::shared_ptr<const std::string> bytes) { write(*bytes); }
  virtual Pavona::Core::Task<void> flush() = 0;
  virtual Pavona::Core::Task<void> close() = 0;
  virtual bool closed() const = 0;
};

// An output over another one. By default every operation passes through.
class OutputFilter : public Output {
 public:
  explicit OutputFilter(Output& next) : next_(next) {}

  void write(std::string_view bytes) override { next_.write(bytes); }
  Pavona::Core::Task<void> flush() override { return next_.flush(); }
  Pavona::Core::Task<void> close() override { return next_.close(); }
  bool closed() const override { return next_.closed(); }

 protected:
  Output& next() { return next_; }

 private:
  Output& next_;
};

}  // namespace Pavona::Http
