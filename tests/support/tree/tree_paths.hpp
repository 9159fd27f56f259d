#pragma once
// Files and folders of the checkout the tests were built from. The tests' compile definitions
// name them through these (NIMBREL_ASSETS_DIR=TestSupport::in_build("server/assets"), made by
// nimbrel_tree_paths), so that no compile flag but this library's own carries the checkout's
// folder, and another clone of the project takes the tests' objects from ccache.

namespace TestSupport {

// The source root, or the build folder, then "/" and `relative`; the folder itself for "".
// The text lives as long as the process.
const char* in_source(const char* relative);
const char* in_build(const char* relative);

}  // namespace TestSupport
