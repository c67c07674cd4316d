// Paths the tests need: the project root, the shared fixtures beside it and
// the built command-line program.
#pragma once
#include <filesystem>

namespace vantrel::test {

inline std::filesystem::path projectRoot() { return VANTREL_SOURCE_DIR; }

// Real files made by other programs; absent on a fresh clone, so tests that
// use them skip when this folder does not exist.
inline std::filesystem::path fixturesDir() { return projectRoot().parent_path() / "shared" / "fixtures"; }

inline std::filesystem::path cliPath() { return VANTREL_CLI_PATH; }

}  // namespace vantrel::test
