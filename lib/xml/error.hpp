#pragma once
// Failures of the XML layer.
#include <stdexcept>
#include <string>
#include <string_view>

namespace Xml {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A document that cannot be read, e.g.
// XML parse error at line 3: Opening and ending tag mismatch: a line 1 and b
class ParseError : public Error {
 public:
  ParseError(std::string_view reason, int line);
  int line() const { return line_; }

 private:
  int line_;
};

// An XPath expression that does not compile or evaluate, e.g.
// XPath error in "//a[": Invalid predicate
class XPathError : public Error {
 public:
  XPathError(std::string_view expression, std::string_view reason);
};

}  // namespace Xml
