/*
 * Splits a recording's path into the names the tools show, chooses the start directory and finds
 * the origin of sweep time.
 */
#include "core/app_state.h"

#include <cstdlib>
#include <system_error>

namespace vantrel {

void FileNames::set(const std::filesystem::path& path) {
  Filename = path;
  Dir = path.parent_path();
  Filename_san_path = path.filename().string();
  // Drops four characters, a dot and three letters: cell1.tvk gives cell1. A name shorter than
  // four gives an empty base.
  Filename_base = Filename_san_path.size() >= 4
                      ? Filename_san_path.substr(0, Filename_san_path.size() - 4)
                      : std::string();
  const std::string full = path.string();
  Extension = full.size() >= 3 ? full.substr(full.size() - 3) : full;
}

double sweepOriginMs(const AppState& app, double t0, double t1) {
  const Recording& rec = app.rec;
  if (app.sweepView.current < 0 || !(rec.Dt > 0.0)) return 0.0;
  // Half a sample of slack: window ends are often set from sample times.
  const double slack = rec.Dt / 2.0;
  for (const Sweep& s : rec.sweeps()) {
    const double start = static_cast<double>(s.start) * rec.Dt;
    const double end = static_cast<double>(s.end()) * rec.Dt;
    // The first sweep ending after t0 decides. With Dt 0.1 and sweeps 0-100 and 100-200 ms, t0 =
    // 99.97 is past 99.95, so the second sweep is tested and 100 returned if t1 fits.
    if (t0 < end - slack) return t0 >= start - slack && t1 <= end + slack ? start : 0.0;
  }
  return 0.0;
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
