// Finding the neighbours of a recording in its directory: the files with the
// same extension, in sorted order, and the one after or before a given name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// Names of the regular files in dir whose name ends in "." + extension,
// compared case-sensitively, sorted by name in byte order. Hidden files
// (a leading dot) and directories are left out; an unreadable directory gives
// an empty list.
std::vector<std::string> listSameExtension(const std::filesystem::path& dir, const std::string& extension);

// The entry after `current` in the listing; none when current is the last
// entry or is not listed at all.
std::optional<std::string> nextInListing(const std::vector<std::string>& listing, const std::string& current);

// The entry before `current`; none when current is the first entry or is not
// listed at all.
std::optional<std::string> previousInListing(const std::vector<std::string>& listing,
                                             const std::string& current);

}  // namespace vantrel
