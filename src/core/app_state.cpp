#include "core/app_state.h"

#include <cstdlib>
#include <system_error>

namespace vantrel {

void FileNames::set(const std::filesystem::path& path) {
  Filename = path;
  Dir = path.parent_path();
  Filename_san_path = path.filename().string();
  Filename_base = Filename_san_path.size() >= 4
                      ? Filename_san_path.substr(0, Filename_san_path.size() - 4)
                      : std::string();
  const std::string full = path.string();
  Extension = full.size() >= 3 ? full.substr(full.size() - 3) : full;
}

std::filesystem::path defaultStartDirectory() {
  std::error_code ec;
  const std::filesystem::path windowsData = "C:\\data";
  if (std::filesystem::is_directory(windowsData, ec)) return windowsData;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::filesystem::current_path(ec);
  const std::filesystem::path homeData = std::filesystem::path(home) / "data";
  if (std::filesystem::is_directory(homeData, ec)) return homeData;
  return home;
}

AppState::AppState() {
  files.Dir = defaultStartDirectory();
  Check.fill(1);
}

}  // namespace vantrel
