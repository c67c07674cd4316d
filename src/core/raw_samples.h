// The raw interleaved counts of a recording: either an array of their own or
// a view on memory someone else keeps alive (a private mapping of the file,
// so that a recording opens without copying its samples). Indexing is the
// same either way; anything that changes the size first makes the counts an
// array of their own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

namespace vantrel {

// The file a view's counts were mapped from. One pass over every count reads
// faster through pread into a small buffer than by faulting the mapping in
// page by page.
class CountFile {
 public:
  virtual ~CountFile() = default;
  // The counts [first, first + out.size()) of the view as the file holds
  // them; counts past the file's end read as zeros, as the mapping shows them.
  virtual void read(std::size_t first, std::span<std::int16_t> out) const = 0;
};

class RawSamples {
 public:
  RawSamples() = default;
  RawSamples(std::vector<std::int16_t> samples);  // NOLINT: a vector converts, as assignment shows
  // A copy owns its counts: writes through one never show through the other.
  RawSamples(const RawSamples& other);
  RawSamples& operator=(const RawSamples& other);
  RawSamples(RawSamples&& other) noexcept;
  RawSamples& operator=(RawSamples&& other) noexcept;
  ~RawSamples() = default;

  // Views `count` counts at `samples`, kept alive by `owner` (writable: a
  // private mapping copies a page on its first write, never reaching the file).
  // `file`, when given, reads the same counts from the file; `owner` keeps it
  // alive too.
  void view(std::shared_ptr<void> owner, std::int16_t* samples, std::size_t count,
            const CountFile* file = nullptr);
  bool isView() const { return owner_ != nullptr; }
  // What keeps the viewed memory alive (empty for an array of its own).
  const std::shared_ptr<void>& owner() const { return owner_; }
  // The file the counts are still exactly those of: null once any count may
  // have been written (any non-const access counts as a write).
  const CountFile* unchangedFile() const { return mayBeWritten_ ? nullptr : file_; }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::int16_t* data() { return written(data_); }
  const std::int16_t* data() const { return data_; }
  std::int16_t& operator[](std::size_t i) { return written(data_)[i]; }
  const std::int16_t& operator[](std::size_t i) const { return data_[i]; }
  std::int16_t* begin() { return written(data_); }
  std::int16_t* end() { return written(data_) + size_; }
  const std::int16_t* begin() const { return data_; }
  const std::int16_t* end() const { return data_ + size_; }
  std::span<const std::int16_t> span() const { return {data_, size_}; }
  std::vector<std::int16_t> toVector() const { return {begin(), end()}; }

  friend bool operator==(const RawSamples& a, const RawSamples& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const RawSamples& a, const std::vector<std::int16_t>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

  // Array operations; a view becomes an array of its own first.
  RawSamples& operator=(std::vector<std::int16_t> samples);
  void resize(std::size_t count);
  // Sized for a reader that fills every count: huge pages asked for first.
  void allocateForFill(std::size_t count);
  void assign(std::size_t count, std::int16_t value);
  void assign(std::initializer_list<std::int16_t> values);
  void push_back(std::int16_t value);
  void clear();

 private:
  void own();    // drops a view, keeping its counts as an array
  void point();  // data_/size_ follow the array
  std::int16_t* written(std::int16_t* p) {
    mayBeWritten_ = true;
    return p;
  }

  std::vector<std::int16_t> owned_;
  std::shared_ptr<void> owner_;
  std::int16_t* data_ = nullptr;
  std::size_t size_ = 0;
  const CountFile* file_ = nullptr;
  bool mayBeWritten_ = false;
};

}  // namespace vantrel
