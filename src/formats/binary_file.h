// Byte-level file access for the recording readers and writers: a read-only
// file with bounded positional reads, a writer that replaces its target only
// when complete (temporary file beside it, then rename).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/large_buffer.h"
#include "core/recording.h"

namespace vantrel {

// The file's path as the messages name it.
std::string displayName(const std::filesystem::path& path);

// The warning of a reader whose file ends before the samples its header
// gives: both counts (all channels) are named.
std::string truncationWarning(const std::string& name, std::int64_t held, std::int64_t promised);

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  ~InputFile();

  // Opens for reading; the error names the file.
  Status open(const std::filesystem::path& path);
  std::int64_t size() const { return size_; }
  // Reads up to out.size() bytes at offset; returns how many were read.
  std::size_t readAt(std::int64_t offset, std::span<std::uint8_t> out);
  // Places the `count` 16-bit counts at `offset` in `samples`: a private
  // mapping of the file (copy on write: changing a count never reaches the
  // file) when `mappable` and the offset is even, else a copy in memory. A
  // file still being written (its length not what its header says) is copied
  // by the caller's choice of `mappable`.
  Status loadCounts(std::int64_t offset, std::size_t count, bool mappable, RawSamples& samples);

 private:
  int fd_ = -1;
  std::int64_t size_ = 0;
  std::string name_;
};

// Mapped pages whose file was cut short while mapped read as zeros instead of
// killing the program; this counts such repairs since start-up.
int mappedPagesLostToTruncation();

// Writes a new file under a temporary name beside the target; commit()
// flushes it to disk and renames it over the target. Whatever is not
// committed is removed, so a failed save never leaves a truncated file
// under the chosen name.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::filesystem::path target);
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter();

  Status open();
  Status write(std::span<const std::uint8_t> bytes);
  Status writeSamples(std::span<const std::int16_t> samples);  // little-endian 16-bit
  Status commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  bool failed_ = false;
};

// Appends 16-bit samples to an existing file at `dataEnd` and only then
// rewrites the header word at `wordOffset`: the samples are flushed to disk
// before the header changes, and on any failure the file is cut back to its
// original length so that its header still describes it.
Status appendSamplesThenWord(const std::filesystem::path& path, std::int64_t dataEnd,
                             std::span<const std::int16_t> samples, std::int64_t wordOffset,
                             std::int32_t word);

}  // namespace vantrel
