/*
 * Composes the user text of a start-up failure once, when the error is built, so that what() can
 * hand out a stored string without allocating. Callers go through the named factories, which fill
 * in the values their case uses and leave the others 0 or empty. Translation happens later, on the
 * finished text with its port, name or output already inside.
 */
#include "app/supervisor/service_error.hpp"

#include <vector>

namespace Nimbrel {

namespace {

// The last three non-empty lines of a command's output, joined with one space.
std::string outputTail(std::string_view output) {
  // The views point into the caller's text and are copied into the tail before the function
  // returns.
  std::vector<std::string_view> lines;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    const std::string_view line = output.substr(0, end);
    if (!line.empty()) lines.push_back(line);
    // The last line may lack a line break. Without this exit, end + 1 would wrap to 0, nothing
    // would be removed and the loop would not end.
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
  std::string tail;
  // Five lines start at index 2 and two lines at 0; the comparison keeps the unsigned subtraction
  // from wrapping. "a", "b", "c", "d" gives "b c d".
  const std::size_t first = lines.size() > 3 ? lines.size() - 3 : 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (!tail.empty()) tail += ' ';
    tail += lines[i];
  }
  return tail;
}

std::string compose(ServiceError::Case c, int port, const std::string& name, const std::string& output) {
  switch (c) {
    case ServiceError::Case::portInUse:
      return "本地端口 " + std::to_string(port) + " 已被其他进程占用。请关闭占用该端口的程序后重试。";
    case ServiceError::Case::processExited: return name + " 启动后立即退出。请查看设置中的日志目录。";
    case ServiceError::Case::startupTimedOut: return name + " 启动超时。请查看设置中的日志目录。";
    case ServiceError::Case::processFailed: return name + " 启动失败：" + outputTail(output);
    case ServiceError::Case::runtimeMissing: return "本地服务运行组件不完整，请重新安装 Nimbrel。";
    case ServiceError::Case::processStopped: return name + " 意外退出。请查看设置中的日志目录。";
  }
  // Reached only by a value that is none of the enumerators; a new case needs its text above, or
  // its message is empty.
  return {};
}

}  // namespace

std::string untranslated(std::string_view text) { return std::string(text); }

// The text is composed from the members, as the parameters have been moved from by then. This
// relies on what_ being declared last in the class, because members are initialised in declaration
// order.
ServiceError::ServiceError(Case c, int port, std::string name, std::string output)
    : case_(c),
      port_(port),
      name_(std::move(name)),
      output_(std::move(output)),
      what_(compose(case_, port_, name_, output_)) {}

ServiceError ServiceError::portInUse(int port) { return {Case::portInUse, port, {}, {}}; }
ServiceError ServiceError::processExited(std::string name) { return {Case::processExited, 0, std::move(name), {}}; }
ServiceError ServiceError::startupTimedOut(std::string name) { return {Case::startupTimedOut, 0, std::move(name), {}}; }
ServiceError ServiceError::processFailed(std::string name, std::string output) {
  return {Case::processFailed, 0, std::move(name), std::move(output)};
}
ServiceError ServiceError::runtimeMissing() { return {Case::runtimeMissing, 0, {}, {}}; }
ServiceError ServiceError::processStopped(std::string name) { return {Case::processStopped, 0, std::move(name), {}}; }

// An empty std::function passed here throws std::bad_function_call.
std::string ServiceError::errorDescription(const Translate& translate) const { return translate(what_); }

}  // namespace Nimbrel
