// Neighbour search: which files count as neighbours and in what order.
#include "formats/file_browse.h"

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace vantrel {
namespace {

TEST(ListSameExtension, KeepsOnlyVisibleRegularFilesOfThatExactExtensionSorted) {
  test::ScratchDir dir;
  // Each rejected name breaks one rule: c.TVK by case, .hidden.tvk by its leading dot, d.tvk.bak
  // by what follows its last dot, tvk by having no dot, and f.xtvk because the extension must
  // match whole.
  for (const char* name :
       {"b.tvk", "a.tvk", "B.tvk", "c.TVK", ".hidden.tvk", "d.tvk.bak", "e.dat", "tvk", "f.xtvk"}) {
    test::writeBytes(dir / name, std::vector<std::uint8_t>{0});
  }
  // Its name matches, so only the check for a regular file keeps it out.
  std::filesystem::create_directory(dir / "g.tvk");
  // Byte order, not alphabetical: B (0x42) comes before a (0x61).
  EXPECT_EQ(listSameExtension(dir.path(), "tvk"), (std::vector<std::string>{"B.tvk", "a.tvk", "b.tvk"}));
  EXPECT_EQ(listSameExtension(dir.path(), "dat"), (std::vector<std::string>{"e.dat"}));
  EXPECT_TRUE(listSameExtension(dir / "missing", "tvk").empty());
}

TEST(Neighbours, StopAtTheEndsAndForNamesNotListed) {
  const std::vector<std::string> listing = {"a.tvk", "b.tvk", "c.tvk"};
  struct Case {
    const char* current;
    std::optional<std::string> next, previous;
  };
  // The last two names are not listed, A.tvk differing only in case, so both directions give
  // nullopt.
  for (const Case& c : {Case{"a.tvk", "b.tvk", std::nullopt}, Case{"b.tvk", "c.tvk", "a.tvk"},
                        Case{"c.tvk", std::nullopt, "b.tvk"}, Case{"gone.tvk", std::nullopt, std::nullopt},
                        Case{"A.tvk", std::nullopt, std::nullopt}}) {
    EXPECT_EQ(nextInListing(listing, c.current), c.next) << c.current;
    EXPECT_EQ(previousInListing(listing, c.current), c.previous) << c.current;
  }
  EXPECT_EQ(nextInListing({}, "a.tvk"), std::nullopt);
}

}  // namespace
}  // namespace vantrel
