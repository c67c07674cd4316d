// Long value arrays in a file-backed mapping: zeros, writable, no file left
// behind, moved without copying; short ones on the heap.
#include "core/value_buffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "support/cache_home.h"
#include "support/scratch_dir.h"

namespace vantrel {
namespace {

TEST(ValueBuffer, LongArraysGoToAnUnnamedFileUnderTheCacheDirectory) {
  test::ScratchDir dir;
  const test::CacheHome cacheHome(dir.path());
  EXPECT_EQ(cacheDirectory(), dir.path() / "vantrel");

  std::string error;
  ValueBuffer spilled = ValueBuffer::zeros(100'000, error, 1'024);
  ASSERT_EQ(error, "");
  ASSERT_EQ(spilled.size(), 100'000u);
  EXPECT_TRUE(spilled.spilled());
  EXPECT_EQ(spilled[0], 0.0);
  EXPECT_EQ(spilled[99'999], 0.0);
  spilled[99'999] = 2.5;
  // The file has no name: nothing is left in the folder, even while it is used.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "vantrel"));

  const double* data = spilled.data();
  ValueBuffer moved = std::move(spilled);
  EXPECT_EQ(moved.data(), data);
  EXPECT_EQ(moved[99'999], 2.5);
  EXPECT_TRUE(spilled.empty());

  const ValueBuffer small = ValueBuffer::zeros(100, error, 1'024);
  EXPECT_FALSE(small.spilled());
  EXPECT_EQ(small.size(), 100u);
  EXPECT_TRUE(ValueBuffer::zeros(0, error).empty());
  EXPECT_EQ(error, "");

}

}  // namespace
}  // namespace vantrel
