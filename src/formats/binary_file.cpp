/*
 * File access for the format readers and writers. InputFile reads bytes and hands out 16-bit
 * samples, as a private memory mapping where it can and as a copy otherwise. Each mapping
 * registers its address range in a shared table, which a SIGBUS handler searches when a page of
 * the file has gone. AtomicFileWriter fills a temporary file beside its target and must be opened,
 * written and committed in that order; without a successful commit its destructor removes the
 * file. appendSamplesThenWord instead changes an existing file in place.
 */
#include "formats/binary_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <memory>
#include <mutex>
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
  // The system may take fewer bytes than asked, so the loop goes on from where the last call
  // stopped. Chunks of 1 GiB stay below the limit Linux sets on one transfer.
  while (count > 0) {
    const std::size_t chunk = std::min<std::size_t>(count, std::size_t{1} << 30);
    const ssize_t n = offset >= 0 ? ::pwrite(fd, bytes, chunk, offset) : ::write(fd, bytes, chunk);
    if (n < 0) {
      // Interrupted by a signal before anything was written: simply try again.
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    // No progress without an error is reported as a full disk; otherwise the loop could run
    // forever.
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

// Mapped files that another program cuts short raise SIGBUS on the pages past
// their new end. The handler puts zero pages in place of the rest of such a
// mapping, so that the access is retried and reads zeros; faults elsewhere go
// to the handler that was there before.
constexpr int kGuardSlots = 64;
// Address ranges of the live mappings, shared by all threads and the signal handler, hence atomics
// instead of a lock. A begin of 0 marks a free slot.
std::array<std::atomic<std::uintptr_t>, kGuardSlots> guardBegin{};
std::array<std::atomic<std::uintptr_t>, kGuardSlots> guardEnd{};
// Counts mended faults, not single pages: one mend replaces everything from the faulting page to
// the end of its mapping.
std::atomic<int> pagesLost{0};
struct sigaction previousBusAction {};
// Set before the handler is installed. The handler's mask relies on it being a power of two.
std::uintptr_t pageBytes = 4096;

// Runs in the thread that touched the lost page, at any point of its work, so it only reads
// atomics and calls mmap, with no locks or allocation.
void onBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (int i = 0; i < kGuardSlots; ++i) {
    const std::uintptr_t begin = guardBegin[static_cast<std::size_t>(i)].load(std::memory_order_acquire);
    const std::uintptr_t end = guardEnd[static_cast<std::size_t>(i)].load(std::memory_order_acquire);
    // A slot that is claimed but not yet filled has end 0, so no address falls inside it.
    if (begin == 0 || address < begin || address >= end) continue;
    // Rounds down to the start of the page: with 4096-byte pages, 0x12345 gives 0x12000.
    const std::uintptr_t page = address & ~(pageBytes - 1);
    // MAP_FIXED puts the zero pages over the old ones at the same addresses, so pointers into the
    // mapping stay valid.
    void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      pagesLost.fetch_add(1, std::memory_order_relaxed);
      // Returning makes the processor repeat the failed access, which now finds a page.
      return;
    }
  }
  // The flag tells which of the two handler forms was installed before; calling the wrong one
  // would pass the wrong arguments.
  if ((previousBusAction.sa_flags & SA_SIGINFO) != 0 && previousBusAction.sa_sigaction != nullptr) {
    previousBusAction.sa_sigaction(signal, info, context);
    return;
  }
  // With no earlier handler to call, the default action is restored and the signal raised again,
  // which ends the process.
  if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN &&
      previousBusAction.sa_handler != nullptr) {
    previousBusAction.sa_handler(signal);
    return;
  }
  ::signal(SIGBUS, SIG_DFL);
  ::raise(SIGBUS);
}

// Once per process: a second installation would record onBusError as its own predecessor, and
// unmatched faults would then recurse.
void installBusGuard() {
  static std::once_flag once;
  std::call_once(once, [] {
    pageBytes = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    // SA_NODEFER leaves SIGBUS unblocked inside the handler, so the raise at its end takes effect
    // at once.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previousBusAction);
  });
}

// A private mapping of part of a file, guarded against the file shrinking,
// that can also read its counts from the file (its own descriptor of it).
class Mapping : public CountFile {
 public:
  // Takes over the mapped region, which the destructor unmaps, but duplicates the descriptor, so
  // the InputFile may be closed while the samples are still in use.
  Mapping(void* base, std::size_t bytes, int fd, std::int64_t countsOffset)
      : base_(base), bytes_(bytes), fd_(::fcntl(fd, F_DUPFD_CLOEXEC, 0)), countsOffset_(countsOffset) {
    installBusGuard();
    const auto begin = reinterpret_cast<std::uintptr_t>(base);
    for (int i = 0; i < kGuardSlots; ++i) {
      std::uintptr_t expected = 0;
      // The exchange lets only one thread claim a free slot. The end is stored afterwards, and
      // until then the range matches nothing. If every slot is taken, slot_ stays -1.
      if (guardBegin[static_cast<std::size_t>(i)].compare_exchange_strong(expected, begin)) {
        guardEnd[static_cast<std::size_t>(i)].store(begin + bytes, std::memory_order_release);
        slot_ = i;
        break;
      }
    }
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() override {
    // The range is withdrawn before the unmapping; otherwise the handler could put zero pages over
    // memory that has since been mapped there for something else. End is cleared first, so a new
    // owner of the slot never meets the old end.
    if (slot_ >= 0) {
      guardEnd[static_cast<std::size_t>(slot_)].store(0, std::memory_order_release);
      guardBegin[static_cast<std::size_t>(slot_)].store(0, std::memory_order_release);
    }
    ::munmap(base_, bytes_);
    if (fd_ >= 0) ::close(fd_);
  }
  bool guarded() const { return slot_ >= 0; }
  // Null when the descriptor could not be duplicated.
  const CountFile* file() const { return fd_ >= 0 ? this : nullptr; }

  // Reads from the file itself, so changes made in the private mapping do not show. `first` counts
  // samples from countsOffset_, not bytes.
  void read(std::size_t first, std::span<std::int16_t> out) const override {
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
    const std::size_t total = out.size_bytes();
    const auto at = countsOffset_ + static_cast<std::int64_t>(first * sizeof(std::int16_t));
    std::size_t done = 0;
    while (done < total) {
      const ssize_t n = ::pread(fd_, bytes + done, total - done, at + static_cast<std::int64_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // Whatever could not be read becomes zero, the same result the handler gives for lost pages.
    std::fill(bytes + done, bytes + total, std::uint8_t{0});
  }

 private:
  void* base_;
  std::size_t bytes_;
  int fd_;
  // Byte position of the first sample in the file, not of the page where the mapping starts.
  std::int64_t countsOffset_;
  int slot_ = -1;
};

}  // namespace

int mappedPagesLostToTruncation() { return pagesLost.load(std::memory_order_relaxed); }

std::string displayName(const std::filesystem::path& path) { return path.string(); }

std::string truncationWarning(const std::string& name, std::int64_t held, std::int64_t promised) {
  return name + ": the file holds " + std::to_string(held) + " samples but its header gives " +
         std::to_string(promised) + "; only the samples in the file are shown.";
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(other.fd_), size_(other.size_), name_(std::move(other.name_)) {
  // The source gives up the descriptor, so that it is closed once only.
  other.fd_ = -1;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  // Assigning an object to itself would otherwise close the descriptor it is about to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    size_ = other.size_;
    name_ = std::move(other.name_);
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
  // Only a regular file has a size that the range checks in loadCounts can rely on.
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    return Status::failure("Cannot open " + displayName(path) + ": not a regular file.");
  }
  size_ = info.st_size;
  name_ = displayName(path);
  return Status::success();
}

Status InputFile::loadCounts(std::int64_t offset, std::size_t count, bool mappable, RawSamples& samples) {
  const std::size_t bytes = count * sizeof(std::int16_t);
  // Comparing the count with half the size first ensures that `bytes` has not overflowed. For a
  // 1000-byte file and offset 512, 244 samples (488 bytes) just fit and 245 do not.
  if (offset < 0 || count > static_cast<std::size_t>(size_) / 2 ||
      offset > size_ - static_cast<std::int64_t>(bytes)) {
    return Status::failure(name_ + ": the data region cannot be read.");
  }
  // Pages start at even addresses, so an odd offset would give misaligned samples. mmap refuses a
  // length of zero.
  if (mappable && offset % 2 == 0 && count > 0) {
    // mmap needs a page boundary: with 4096-byte pages, offset 6144 maps from 4096 and the samples
    // begin 2048 bytes in.
    const std::int64_t start = offset - offset % static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t length = bytes + static_cast<std::size_t>(offset - start);
    // Private and writable: samples may be changed in memory without touching the file, which is
    // open for reading only.
    void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd_, start);
    if (base != MAP_FAILED) {
      auto mapping = std::make_shared<Mapping>(base, length, fd_, offset);
      // Without a guard slot the mapping is dropped at the end of this block and the samples are
      // copied instead.
      if (mapping->guarded()) {
        auto* first = reinterpret_cast<std::int16_t*>(static_cast<std::uint8_t*>(base) + (offset - start));
        // Fetched before the call below, because moving `mapping` in the same argument list could
        // leave it null first.
        const CountFile* file = mapping->file();
        samples.view(std::move(mapping), first, count, file);
        return Status::success();
      }
    }
  }
  // A copy: also shared, so that a background conversion can keep it alive.
  auto copy = std::make_shared<std::vector<std::int16_t>>();
  try {
    allocateForFill(*copy, count);
  } catch (const std::bad_alloc&) {
    return Status::failure(name_ + ": there is not enough memory for its " + std::to_string(count) + " samples.");
  }
  const std::span<std::uint8_t> target(reinterpret_cast<std::uint8_t*>(copy->data()), bytes);
  if (readAt(offset, target) != bytes) return Status::failure(name_ + ": the data region cannot be read.");
  std::int16_t* first = copy->data();
  samples.view(std::move(copy), first, count);
  return Status::success();
}

// Returns the number of bytes read, less than asked at the end of the file or on an error; callers
// compare it with the size they need.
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

// After a successful commit temp_ is empty, so there is nothing left to remove.
AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) {
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
  }
}

Status AtomicFileWriter::open() {
  // The same directory keeps the temporary file on the target's file system, which the rename in
  // commit needs to replace the target in one step.
  const std::filesystem::path dir =
      target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
  std::random_device seed;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path candidate =
        dir / ("." + target_.filename().string() + ".part" + std::to_string(seed() % 1000000));
    // O_EXCL refuses a name that already exists, so another writer's file is not overwritten; the
    // loop then draws a new number. Other errors end the attempts.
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
  // One failed write spoils the file for good: later writes and the commit are refused as well.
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
  // Given up before the close, so that the destructor does not close the same number again.
  fd_ = -1;
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on an incomplete file.
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return Status::failure("Cannot write " + displayName(target_) + ": " + errnoText(error) + ".");
  }
  if (::close(fd) != 0)
    return Status::failure("Cannot write " + displayName(target_) + ": " + errnoText(errno) + ".");
  std::error_code ec;
  std::filesystem::rename(temp_, target_, ec);
  // temp_ is still set here, so the destructor removes the temporary file after a failed rename.
  if (ec) return Status::failure("Cannot save " + displayName(target_) + ": " + ec.message() + ".");
  temp_.clear();
  return Status::success();
}

// Samples go to disk first and the header word second, each forced out with fsync. An interruption
// between the two leaves a header that does not yet count the new samples.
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
  // The comma expression saves errno from a failed fsync before the cleanup calls can change it.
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
  // Lowest byte first: 0x00012345 is written as 45 23 01 00.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
  if (!writeAll(fd, bytes, 4, wordOffset, error) || ::fsync(fd) != 0) {
    // writeAll sets `error` when it fails, so 0 here means that the fsync failed and errno holds
    // the reason.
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

}  // namespace vantrel
