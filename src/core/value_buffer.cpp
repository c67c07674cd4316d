/*
 * Allocates, moves and frees arrays of doubles that sit either in a heap vector or in a shared
 * mapping of a temporary file. data_ and size_ describe the values wherever they live, while a
 * non-null mapped_ marks the file-backed case and decides how they are freed. A request passes
 * from copyOf to zeros, which tries fileZeros for large arrays and falls back to the heap.
 * fileZeros in turn tries one folder after another through unnamedFile. A request that fails comes
 * back as an empty buffer with a message, so callers compare the size with what they asked for.
 */
#include "core/value_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <system_error>
#include <utility>

#include "core/large_buffer.h"

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vantrel {

namespace {

#if defined(__linux__)
// An unnamed file of `bytes` (reads as zeros) in `dir`, or -1. Its blocks
// are reserved at once where the filesystem can: writing into a mapping of
// a sparse file on a full disk would kill the program, not fail a call.
int unnamedFile(const std::filesystem::path& dir, std::size_t bytes) {
  if (dir.empty()) return -1;
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Filesystems without unnamed files: a named one, removed at once.
    std::string name = (dir / "values-XXXXXX").string();
    fd = ::mkstemp(name.data());
    if (fd < 0) return -1;
    ::unlink(name.c_str());
  }
  if (::fallocate(fd, 0, 0, static_cast<off_t>(bytes)) == 0) return fd;
  // No room (or no unnamed files there): the next folder, else memory. Only
  // a filesystem that cannot reserve blocks gets a sparse file.
  if ((errno == EOPNOTSUPP || errno == ENOSYS) && ::ftruncate(fd, static_cast<off_t>(bytes)) == 0) return fd;
  ::close(fd);
  return -1;
}
#endif

}  // namespace

// An empty path stands for "no usable folder", also when creating it fails; unnamedFile answers it
// with -1, and fileZeros then goes on to /var/tmp.
std::filesystem::path cacheDirectory() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg != '\0') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = std::filesystem::path(home) / ".cache";
  } else {
    return {};
  }
  const std::filesystem::path dir = base / "vantrel";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return ec ? std::filesystem::path{} : dir;
}

// Moving a vector keeps its storage at the same address, so data_ can be carried over as it is.
// The source must lose mapped_, or both destructors would unmap the same pages.
ValueBuffer::ValueBuffer(ValueBuffer&& other) noexcept
    : heap_(std::move(other.heap_)),
      mapped_(std::exchange(other.mapped_, nullptr)),
      mappedBytes_(std::exchange(other.mappedBytes_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

ValueBuffer& ValueBuffer::operator=(ValueBuffer&& other) noexcept {
  if (this != &other) {
    // The old mapping has to go before mapped_ is overwritten, as nothing else remembers its
    // address.
    release();
    heap_ = std::move(other.heap_);
    mapped_ = std::exchange(other.mapped_, nullptr);
    mappedBytes_ = std::exchange(other.mappedBytes_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

ValueBuffer::~ValueBuffer() { release(); }

void ValueBuffer::release() {
#if defined(__linux__)
  if (mapped_ != nullptr) ::munmap(mapped_, mappedBytes_);
#endif
  mapped_ = nullptr;
  mappedBytes_ = 0;
  // Swapping with a temporary gives the memory back; clear() would keep the capacity.
  std::vector<double>().swap(heap_);
  data_ = nullptr;
  size_ = 0;
}

ValueBuffer ValueBuffer::adopt(std::vector<double> values) {
  ValueBuffer b;
  b.heap_ = std::move(values);
  b.data_ = b.heap_.data();
  b.size_ = b.heap_.size();
  return b;
}

ValueBuffer ValueBuffer::copyOf(std::span<const double> values, std::string& error, std::size_t spillBytes) {
  ValueBuffer b = zeros(values.size(), error, spillBytes);
  // A failed zeros() returns an empty buffer, whose null data() must not be written to.
  if (b.size() == values.size()) std::copy(values.begin(), values.end(), b.data());
  return b;
}

std::vector<double> ValueBuffer::takeVector() {
  if (mapped_ == nullptr) {
    // The values leave heap_ first, because release() frees whatever is still there.
    std::vector<double> out = std::move(heap_);
    release();
    return out;
  }
  std::vector<double> out;
  allocateForFill(out, size_);
  std::copy(data_, data_ + size_, out.data());
  return out;
}

ValueBuffer ValueBuffer::fileZeros(std::size_t count, std::string& error) {
  ValueBuffer b;
  if (count == 0) return b;
#if defined(__linux__)
  const std::size_t bytes = count * sizeof(double);
  for (const std::filesystem::path& dir : {cacheDirectory(), std::filesystem::path("/var/tmp")}) {
    const int fd = unnamedFile(dir, bytes);
    if (fd < 0) continue;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);  // the mapping keeps the file
    if (p == MAP_FAILED) continue;
    b.mapped_ = p;
    b.mappedBytes_ = bytes;
    b.data_ = static_cast<double*>(p);
    b.size_ = count;
    return b;
  }
#endif
  error = "There is no room on disk for " + std::to_string(count) + " values.";
  return b;
}

ValueBuffer ValueBuffer::zeros(std::size_t count, std::string& error, std::size_t spillBytes) {
  ValueBuffer b;
  if (count == 0) return b;
  // The limit itself still fits the heap: with the default of 64 MiB, 8388608 values stay in
  // memory and 8388609 go to a file.
  if (count * sizeof(double) > spillBytes) {
    // The message of a failed file attempt is dropped, since the heap may still serve the request
    // and error should then stay untouched.
    std::string noFile;
    b = fileZeros(count, noFile);
    if (b.size() == count) return b;
  }
  try {
    b.heap_.assign(count, 0.0);
  } catch (const std::bad_alloc&) {
    error = "There is neither memory nor room on disk for " + std::to_string(count) + " values.";
    return ValueBuffer{};
  }
  b.data_ = b.heap_.data();
  b.size_ = count;
  return b;
}

}  // namespace vantrel
