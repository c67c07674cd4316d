#include "formats/binary_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

namespace vantrel {

// Samples go to and from disk straight from memory.
static_assert(std::endian::native == std::endian::little, "the sample I/O assumes a little-endian host");

namespace {

std::string errnoText(int error) { return std::strerror(error); }

// Writes all of bytes at offset (or at the current position when offset < 0).
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count, std::int64_t offset, int& error) {
  while (count > 0) {
    const std::size_t chunk = std::min<std::size_t>(count, std::size_t{1} << 30);
    const ssize_t n = offset >= 0 ? ::pwrite(fd, bytes, chunk, offset) : ::write(fd, bytes, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    if (n == 0) {
      error = ENOSPC;
      return false;
    }
    bytes += n;
    count -= static_cast<std::size_t>(n);
    if (offset >= 0) offset += n;
  }
  return true;
}

}  // namespace

std::string displayName(const std::filesystem::path& path) { return path.string(); }

std::string truncationWarning(const std::string& name, std::int64_t held, std::int64_t promised) {
  return name + ": the file holds " + std::to_string(held) + " samples but its header gives " +
         std::to_string(promised) + "; only the samples in the file are shown.";
}

InputFile::InputFile(InputFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    size_ = other.size_;
    other.fd_ = -1;
  }
  return *this;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status InputFile::open(const std::filesystem::path& path) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return Status::failure("Cannot open " + displayName(path) + ": " + errnoText(errno) + ".");
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    return Status::failure("Cannot open " + displayName(path) + ": not a regular file.");
  }
  size_ = info.st_size;
  return Status::success();
}

std::size_t InputFile::readAt(std::int64_t offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t chunk = std::min<std::size_t>(out.size() - done, std::size_t{1} << 30);
    const ssize_t n = ::pread(fd_, out.data() + done, chunk, offset + static_cast<std::int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target) : target_(std::move(target)) {}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) {
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
  }
}

Status AtomicFileWriter::open() {
  const std::filesystem::path dir =
      target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
  std::random_device seed;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path candidate =
        dir / ("." + target_.filename().string() + ".part" + std::to_string(seed() % 1000000));
    fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temp_ = candidate;
      return Status::success();
    }
    if (errno != EEXIST) break;
  }
  return Status::failure("Cannot create " + displayName(target_) + ": " + errnoText(errno) + ".");
}

Status AtomicFileWriter::write(std::span<const std::uint8_t> bytes) {
  int error = 0;
  if (fd_ < 0 || failed_) return Status::failure("Cannot write " + displayName(target_) + ".");
  if (!writeAll(fd_, bytes.data(), bytes.size(), -1, error)) {
    failed_ = true;
    return Status::failure("Cannot write " + displayName(target_) + ": " + errnoText(error) + ".");
  }
  return Status::success();
}

Status AtomicFileWriter::writeSamples(std::span<const std::int16_t> samples) {
  return write({reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size_bytes()});
}

Status AtomicFileWriter::commit() {
  if (fd_ < 0 || failed_) return Status::failure("Cannot write " + displayName(target_) + ".");
  const int fd = fd_;
  fd_ = -1;
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return Status::failure("Cannot write " + displayName(target_) + ": " + errnoText(error) + ".");
  }
  if (::close(fd) != 0)
    return Status::failure("Cannot write " + displayName(target_) + ": " + errnoText(errno) + ".");
  std::error_code ec;
  std::filesystem::rename(temp_, target_, ec);
  if (ec) return Status::failure("Cannot save " + displayName(target_) + ": " + ec.message() + ".");
  temp_.clear();
  return Status::success();
}

Status appendSamplesThenWord(const std::filesystem::path& path, std::int64_t dataEnd,
                             std::span<const std::int16_t> samples, std::int64_t wordOffset,
                             std::int32_t word) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return Status::failure("Cannot open " + displayName(path) + ": " + errnoText(errno) + ".");
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return Status::failure("Cannot open " + displayName(path) + ": " + errnoText(error) + ".");
  }
  const std::int64_t originalSize = info.st_size;
  int error = 0;
  const bool samplesWritten = writeAll(fd, reinterpret_cast<const std::uint8_t*>(samples.data()),
                                       samples.size_bytes(), dataEnd, error) &&
                              (::fsync(fd) == 0 || ((error = errno), false));
  if (!samplesWritten) {
    // Leave the file exactly as it was: its header still counts the old samples.
    if (::ftruncate(fd, originalSize) == 0) ::fsync(fd);
    ::close(fd);
    return Status::failure("Cannot append to " + displayName(path) + ": " + errnoText(error) +
                           ". The file was left unchanged.");
  }
  std::uint8_t bytes[4];
  const auto v = static_cast<std::uint32_t>(word);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
  if (!writeAll(fd, bytes, 4, wordOffset, error) || ::fsync(fd) != 0) {
    if (error == 0) error = errno;
    if (::ftruncate(fd, originalSize) == 0) ::fsync(fd);
    ::close(fd);
    return Status::failure("Cannot update the header of " + displayName(path) + ": " + errnoText(error) +
                           ".");
  }
  if (::close(fd) != 0)
    return Status::failure("Cannot append to " + displayName(path) + ": " + errnoText(errno) + ".");
  return Status::success();
}

void adviseHugePages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (data == nullptr || bytes < 2 * kHuge) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t alignedBegin = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t alignedEnd = (begin + bytes) & ~(kHuge - 1);
  if (alignedEnd > alignedBegin) {
    ::madvise(reinterpret_cast<void*>(alignedBegin), alignedEnd - alignedBegin, MADV_HUGEPAGE);
  }
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace vantrel
