#pragma once
// The start-up errors of the local services, each with one user text.
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace Nimbrel {

// Turns a fixed source text of the interface into the interface language. The identity until
// the translation table exists.
using Translate = std::function<std::string(std::string_view)>;
std::string untranslated(std::string_view text);

class ServiceError : public std::exception {
 public:
  enum class Case { portInUse, processExited, startupTimedOut, processFailed, runtimeMissing, processStopped };

  static ServiceError portInUse(int port);
  // `name` is the service's display name, already translated.
  static ServiceError processExited(std::string name);
  static ServiceError startupTimedOut(std::string name);
  // `name` is the command's file name, `output` all it printed.
  static ServiceError processFailed(std::string name, std::string output);
  static ServiceError runtimeMissing();
  // A service that was ready has ended by itself; `name` as for processExited.
  static ServiceError processStopped(std::string name);

  Case errorCase() const { return case_; }
  int port() const { return port_; }
  const std::string& name() const { return name_; }
  const std::string& output() const { return output_; }

  // The user text: composed from the case's source text and its values, then passed whole
  // through `translate`.
  std::string errorDescription(const Translate& translate = untranslated) const;
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  ServiceError(Case c, int port, std::string name, std::string output);

  Case case_;
  int port_;
  std::string name_;
  std::string output_;
  std::string what_;
};

}  // namespace Nimbrel
