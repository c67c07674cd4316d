// Points $XDG_CACHE_HOME at a folder for the life of the object, then puts
// back what it was (or unsets it), so that the files the program keeps under
// its cache folder land in a test's scratch directory.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace vantrel::test {

class CacheHome {
 public:
  explicit CacheHome(const std::filesystem::path& folder) {
    if (const char* old = std::getenv("XDG_CACHE_HOME")) saved_ = old;
    ::setenv("XDG_CACHE_HOME", folder.c_str(), 1);
  }
  CacheHome(const CacheHome&) = delete;
  CacheHome& operator=(const CacheHome&) = delete;
  ~CacheHome() {
    if (saved_) {
      ::setenv("XDG_CACHE_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CACHE_HOME");
    }
  }

 private:
  std::optional<std::string> saved_;
};

}  // namespace vantrel::test
