#pragma once
// Writing a boost::json::value as JSON text, with the escapes and number forms of
// format.hpp. Throws WriteError for NaN and the infinities; write(out, ...) may then have
// appended part of the document.
#include "lib/json/format.hpp"

#include <boost/json/fwd.hpp>

#include <string>

namespace Json {

// Compact by default: no white space, members in the order the object holds them.
std::string write(const boost::json::value& v, const WriteOptions& options = {});
void write(std::string& out, const boost::json::value& v, const WriteOptions& options = {});

// Two-space indentation, one member or element per line, ": " after each key, members sorted
// by key: the form of the files the desktop application keeps.
std::string write_pretty(const boost::json::value& v);

}  // namespace Json
