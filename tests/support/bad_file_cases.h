// A table of malformed files and the fault each one's message must name, run
// against a reader through a scratch file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/recording.h"
#include "support/scratch_dir.h"

namespace vantrel::test {

struct BadFileCase {
  std::string name;
  std::function<std::vector<std::uint8_t>()> bytes;
  std::string expect;  // a part of the error message
};

// The first `size` bytes.
inline std::vector<std::uint8_t> truncated(std::vector<std::uint8_t> bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// Writes each case to `fileName` and reads it with `read`: the read fails with
// a message naming the file and the fault, and holds no samples.
template <typename Read>
void expectEachRejected(const std::vector<BadFileCase>& cases, const std::string& fileName, Read read) {
  for (const BadFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    writeBytes(dir / fileName, c.bytes());
    const Result<Recording> r = read(dir / fileName);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error.find(fileName), std::string::npos) << r.error;
    EXPECT_NE(r.error.find(c.expect), std::string::npos) << r.error;
    EXPECT_TRUE(r.value.Data.empty());
  }
}

}  // namespace vantrel::test
