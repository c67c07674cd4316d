/*
 * Lists the files of one type in a directory and steps through such a list by name. Nothing is
 * kept between calls: the caller passes the vector from listSameExtension back to nextInListing or
 * previousInListing together with the name it is at.
 */
#include "formats/file_browse.h"

#include <algorithm>
#include <system_error>

namespace vantrel {

std::vector<std::string> listSameExtension(const std::filesystem::path& dir, const std::string& extension) {
  std::vector<std::string> names;
  const std::string suffix = "." + extension;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return names;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // A separate error code, so that an entry whose type cannot be read is skipped without ending
    // the listing.
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    std::string name = it->path().filename().string();
    // The size test keeps the subtraction on the next line from wrapping around for names shorter
    // than the suffix.
    if (name.empty() || name.front() == '.' || name.size() < suffix.size()) continue;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    names.push_back(std::move(name));
  }
  // Directory iteration order is arbitrary on most file systems; browsing
  // follows the names in sorted order instead, so it is repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> nextInListing(const std::vector<std::string>& listing,
                                         const std::string& current) {
  const auto it = std::find(listing.begin(), listing.end(), current);
  // The test for end comes first because std::next must not be applied to it.
  if (it == listing.end() || std::next(it) == listing.end()) return std::nullopt;
  return *std::next(it);
}

std::optional<std::string> previousInListing(const std::vector<std::string>& listing,
                                             const std::string& current) {
  const auto it = std::find(listing.begin(), listing.end(), current);
  if (it == listing.end() || it == listing.begin()) return std::nullopt;
  return *std::prev(it);
}

}  // namespace vantrel
