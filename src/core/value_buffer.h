// A long array of values that need not live in memory: small arrays are on
// the heap, large ones in a temporary file mapped shared, so that the kernel
// can write their pages out instead of holding them (a filtered channel of a
// recording larger than memory). The file has no name: it goes away with
// the mapping, also when the program ends abnormally.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vantrel {

// Arrays above this many bytes go to a file-backed mapping.
inline constexpr std::size_t kSpillBytes = std::size_t{64} << 20;

// Where temporary value files and cached envelopes go: $XDG_CACHE_HOME/vantrel,
// else $HOME/.cache/vantrel (created when missing; empty when neither is set).
std::filesystem::path cacheDirectory();

class ValueBuffer {
 public:
  ValueBuffer() = default;
  ValueBuffer(ValueBuffer&& other) noexcept;
  ValueBuffer& operator=(ValueBuffer&& other) noexcept;
  ValueBuffer(const ValueBuffer&) = delete;
  ValueBuffer& operator=(const ValueBuffer&) = delete;
  ~ValueBuffer();

  // `count` zeros; arrays above `spillBytes` in a file under the cache
  // directory (else /var/tmp, which unlike /tmp is rarely memory). Empty with
  // a message when neither memory nor a file can hold them.
  static ValueBuffer zeros(std::size_t count, std::string& error, std::size_t spillBytes = kSpillBytes);

  // `count` zeros in a file-backed mapping only; empty with a message when
  // no file can hold them.
  static ValueBuffer fileZeros(std::size_t count, std::string& error);

  // Takes over values already on the heap.
  static ValueBuffer adopt(std::vector<double> values);
  // A copy of `values`, spilled like zeros(); empty with a message when
  // neither memory nor a file can hold it.
  static ValueBuffer copyOf(std::span<const double> values, std::string& error,
                            std::size_t spillBytes = kSpillBytes);

  // The values as a heap vector, leaving this buffer empty. Values on the
  // heap move (their address stays the same); spilled values are copied and
  // stay in the buffer, so views of them remain valid while it lives.
  std::vector<double> takeVector();

  double* data() { return data_; }
  const double* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<double> span() { return {data_, size_}; }
  std::span<const double> span() const { return {data_, size_}; }
  double& operator[](std::size_t i) { return data_[i]; }
  double operator[](std::size_t i) const { return data_[i]; }
  // True when the values live in a file-backed mapping.
  bool spilled() const { return mapped_ != nullptr; }

 private:
  void release();

  std::vector<double> heap_;
  void* mapped_ = nullptr;
  std::size_t mappedBytes_ = 0;
  double* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace vantrel
