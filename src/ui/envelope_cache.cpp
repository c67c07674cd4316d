/*
 * Saves and reloads the display envelopes of a recording in one cache file. Loading and storing
 * build the same header from the recording's present identity and conversions, and a byte
 * comparison of the two headers decides whether the cache fits. A store can also run on a
 * background thread; one global holds that thread, and it is joined before another starts and at
 * program exit.
 */
#include "ui/envelope_cache.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "core/value_buffer.h"

namespace vantrel::ui {

namespace {

// Stands first in the file, so a file that begins otherwise fails the header comparison.
constexpr char kMagic[8] = {'V', 'T', 'R', 'E', 'N', 'V', '0', '1'};

// What identifies the recording file's contents without reading them.
struct Identity {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
  bool operator==(const Identity&) const = default;
};

// False when the recording cannot be examined, for example because it is gone; loading and storing
// then both give up.
bool identityOf(const std::filesystem::path& path, Identity& id) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
        static_cast<std::uint64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
        static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
  return true;
}

// The header: magic, identity, channel count, each channel's conversion.
std::vector<char> header(const Identity& id, std::span<const CountConversion> conversions) {
  std::vector<char> out(kMagic, kMagic + sizeof kMagic);
  auto put = [&out](const auto& value) {
    const auto* p = reinterpret_cast<const char*>(&value);
    out.insert(out.end(), p, p + sizeof value);
  };
  put(id.device);
  put(id.inode);
  put(id.size);
  put(id.modifiedSeconds);
  put(id.modifiedNanoseconds);
  put(static_cast<std::uint64_t>(conversions.size()));
  for (const CountConversion& c : conversions) {
    put(c.factor);
    put(c.offset);
  }
  return out;
}

}  // namespace

std::filesystem::path envelopeCachePath(const std::filesystem::path& recording) {
  const std::filesystem::path dir = cacheDirectory();
  if (dir.empty()) return {};
  std::error_code ec;
  // Resolving links and relative parts lets different spellings of one path share a cache file.
  std::filesystem::path full = std::filesystem::weakly_canonical(recording, ec);
  if (ec) full = std::filesystem::absolute(recording, ec);
  char name[32];
  // 16 hex digits, ".envelope" and the closing zero take 26 of the 32 bytes. Should two paths
  // share a hash, the identity in the header still tells their recordings apart.
  std::snprintf(name, sizeof name, "%016zx.envelope", std::hash<std::string>{}(full.string()));
  return dir / name;
}

std::vector<std::shared_ptr<const MinMaxPyramid>> loadCachedEnvelopes(
    const std::filesystem::path& recording, const std::int16_t* frames, std::size_t frameCount, int channels,
    std::span<const CountConversion> conversions) {
  Identity id;
  const std::filesystem::path cache = envelopeCachePath(recording);
  if (cache.empty() || channels <= 0 || conversions.size() != static_cast<std::size_t>(channels) ||
      !identityOf(recording, id))
    return {};
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(cache, ec);
  std::ifstream in(cache, std::ios::binary);
  // Must come before the allocation: on an error file_size returns the largest possible number.
  if (ec || !in) return {};
  // Left uninitialised: the read fills it, and zeroing tens of megabytes
  // first would cost the second open a tenth of its time.
  const auto held = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(size));
  const std::span<const char> bytes(held.get(), static_cast<std::size_t>(size));
  if (!in.read(held.get(), static_cast<std::streamsize>(size))) return {};
  const std::vector<char> expected = header(id, conversions);
  if (bytes.size() < expected.size() || std::memcmp(bytes.data(), expected.data(), expected.size()) != 0) return {};
  std::size_t at = expected.size();
  std::vector<std::shared_ptr<const MinMaxPyramid>> out =
      MinMaxPyramid::loadInterleaved(bytes, at, frames, frameCount, channels, conversions);
  // The envelopes must end exactly at the end of the file; bytes left over mean it does not fit.
  if (at != bytes.size()) return {};
  return out;
}

bool storeCachedEnvelopes(const std::filesystem::path& recording,
                          std::span<const std::shared_ptr<const MinMaxPyramid>> envelopes,
                          std::span<const CountConversion> conversions) {
  Identity id;
  const std::filesystem::path cache = envelopeCachePath(recording);
  if (cache.empty() || envelopes.size() != conversions.size() || !identityOf(recording, id)) return false;
  std::vector<char> bytes = header(id, conversions);
  std::size_t total = bytes.size();
  for (const auto& e : envelopes) {
    if (!e) return false;
    // The sum only sizes the reservation, with 256 bytes to spare per envelope; save can still
    // make the buffer grow.
    total += e->memoryBytes() + 256;
  }
  bytes.reserve(total);
  for (const auto& e : envelopes) e->save(bytes);
  std::filesystem::path temporary = cache;
  // The process number keeps two running programs from writing into the same temporary file. It
  // lies beside the cache file, so the rename stays within one directory.
  temporary += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the stream, so a full disk shows up in the test below and not after the
    // rename.
    out.close();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(temporary, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, cache, ec);
  if (!ec) return true;
  std::filesystem::remove(temporary, ec);
  return false;
}

namespace {

// The one store running on its own thread; joined before the next and at exit.
struct LaterStore {
  std::thread thread;
  ~LaterStore() { finishCachedEnvelopeStores(); }
};
LaterStore laterStore;

}  // namespace

void finishCachedEnvelopeStores() {
  // Joining makes the thread object empty again, so calling this twice is harmless. laterStore has
  // no lock: this and storeCachedEnvelopesLater belong on one thread.
  if (laterStore.thread.joinable()) laterStore.thread.join();
}

void storeCachedEnvelopesLater(std::filesystem::path recording,
                               std::vector<std::shared_ptr<const MinMaxPyramid>> envelopes,
                               std::vector<CountConversion> conversions) {
  // Assigning to a std::thread that is still joinable ends the program, so the earlier store is
  // joined first.
  finishCachedEnvelopeStores();
  laterStore.thread = std::thread([recording = std::move(recording), envelopes = std::move(envelopes),
                                   conversions = std::move(conversions)] {
    // Below the window's thread: the write must not slow drawing down.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    storeCachedEnvelopes(recording, envelopes, conversions);
  });
}

}  // namespace vantrel::ui
