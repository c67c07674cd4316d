/*
 * Holds counts either in an array of its own or as a view on outside memory, with one pointer and
 * size serving reads in both cases. A set owner marks a view. Operations that keep existing counts
 * first copy a view into the array, while those that replace everything just drop it. Both then
 * point at the array again, since its storage may have moved.
 */
#include "core/raw_samples.h"

#include <utility>

#include "core/large_buffer.h"

namespace vantrel {

RawSamples::RawSamples(std::vector<std::int16_t> samples) : owned_(std::move(samples)) { point(); }

RawSamples::RawSamples(const RawSamples& other) : owned_(other.begin(), other.end()) { point(); }

RawSamples& RawSamples::operator=(const RawSamples& other) {
  if (this != &other) {
    owner_.reset();
    owned_.assign(other.begin(), other.end());
    point();
  }
  return *this;
}

RawSamples::RawSamples(RawSamples&& other) noexcept
    : owned_(std::move(other.owned_)),
      owner_(std::move(other.owner_)),
      data_(other.data_),
      size_(other.size_),
      file_(other.file_),
      mayBeWritten_(other.mayBeWritten_) {
  // A moved vector keeps its storage, so the copied pointer stays valid for array and view alike;
  // the source ends up empty.
  other.owner_.reset();
  other.owned_.clear();
  other.point();
}

RawSamples& RawSamples::operator=(RawSamples&& other) noexcept {
  if (this != &other) {
    owned_ = std::move(other.owned_);
    owner_ = std::move(other.owner_);
    data_ = other.data_;
    size_ = other.size_;
    file_ = other.file_;
    mayBeWritten_ = other.mayBeWritten_;
    other.owner_.reset();
    other.owned_.clear();
    other.point();
  }
  return *this;
}

void RawSamples::view(std::shared_ptr<void> owner, std::int16_t* samples, std::size_t count,
                      const CountFile* file) {
  std::vector<std::int16_t>().swap(owned_);
  owner_ = std::move(owner);
  data_ = samples;
  size_ = count;
  file_ = file;
  mayBeWritten_ = false;
}

RawSamples& RawSamples::operator=(std::vector<std::int16_t> samples) {
  owner_.reset();
  owned_ = std::move(samples);
  point();
  return *this;
}

void RawSamples::resize(std::size_t count) {
  own();
  owned_.resize(count);
  point();
}

void RawSamples::allocateForFill(std::size_t count) {
  owner_.reset();
  vantrel::allocateForFill(owned_, count);
  point();
}

void RawSamples::assign(std::size_t count, std::int16_t value) {
  owner_.reset();
  owned_.assign(count, value);
  point();
}

void RawSamples::assign(std::initializer_list<std::int16_t> values) {
  owner_.reset();
  owned_.assign(values);
  point();
}

void RawSamples::push_back(std::int16_t value) {
  own();
  owned_.push_back(value);
  point();
}

void RawSamples::clear() {
  owner_.reset();
  owned_.clear();
  point();
}

void RawSamples::own() {
  if (!owner_) return;
  // The counts are copied while the owner still holds the viewed memory; released first, it could
  // leave data_ dangling.
  owned_.assign(data_, data_ + size_);
  owner_.reset();
  point();
}

void RawSamples::point() {
  data_ = owned_.data();
  size_ = owned_.size();
  // An array has no file behind it, so unchangedFile() gives null until the next view().
  file_ = nullptr;
}

}  // namespace vantrel
