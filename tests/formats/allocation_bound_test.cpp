// Small files whose headers claim far more samples or channels than they
// hold: each reader opens what is there or refuses the file, and never asks
// for memory the file could not fill. The global operator new of this test
// program records the largest single request while a read runs.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>

#include "formats/recording_io.h"
#include "support/abf2_builder.h"
#include "support/abf_builder.h"
#include "support/dat_builder.h"
#include "support/edf_builder.h"
#include "support/scratch_dir.h"
#include "support/tvk_builder.h"

namespace {

std::atomic<bool> tracking{false};
std::atomic<std::size_t> largestRequest{0};

}  // namespace

void* operator new(std::size_t size) {
  if (tracking.load(std::memory_order_relaxed)) {
    std::size_t seen = largestRequest.load(std::memory_order_relaxed);
    while (size > seen && !largestRequest.compare_exchange_weak(seen, size)) {
    }
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The library's temporary buffers (stable_sort) take memory from the nothrow
// form and give it back through the sized delete below, so it comes from
// malloc too.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
// GCC takes the free() of these replacements for a mismatch once inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace vantrel {
namespace {

struct Claim {
  std::string name;
  std::string fileName;
  bool opens;  // with what the file holds; otherwise refused
  std::function<std::vector<std::uint8_t>()> bytes;
};

constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();

std::vector<std::int16_t> counts(std::size_t n) { return std::vector<std::int16_t>(n, 7); }

// Eight frames of `channels` channels under a header giving 2^31-1 samples.
std::vector<std::uint8_t> tavikClaim(std::int32_t programCode, std::int32_t version, int channels) {
  test::TvkImage t;
  t.programCode = programCode;
  t.version = version;
  t.channels = channels;
  t.samples = counts(8 * static_cast<std::size_t>(channels));
  t.totalSamplesWord = kMax32;
  return t.bytes();
}

TEST(AllocationBound, HeadersClaimingHugeSizesNeverAskForMoreThanTheFileCouldFill) {
  const std::vector<Claim> claims = {
      {"Tavik 735, 8 channels, 2^31-1 samples", "claim.tvk", true, [] { return tavikClaim(0, 735, 8); }},
      {"Tavik 700", "claim.tvk", true, [] { return tavikClaim(0, 700, 3); }},
      {"dynamic clamp, 11 channels", "claim.tvk", true, [] { return tavikClaim(1, 735, 11); }},
      {".dat, 32767 stretches of 100 ms at 32767 Hz, one held", "claim.dat", true,
       [] {
         test::DatImage d;
         d.header = {100, 0, 1, 32767, 100, 32767, 3, 0, 0, 0, 0, 0};
         d.names = {"Vm"};
         d.commentLines = {"", "", ""};
         d.addStretch({counts(3276)});
         return d.bytes();
       }},
      {"ABF 1, 4 channels, 2^31-1 samples", "claim.abf", true,
       [] {
         test::AbfImage a;
         a.channels = 4;
         a.acqLength = kMax32;
         a.samples = counts(64);
         return a.bytes();
       }},
      {"ABF 1 floats", "claim.abf", true,
       [] {
         test::AbfImage a;
         a.dataFormat = 1;
         a.acqLength = kMax32;
         a.floatSamples.assign(16, 0.5f);
         return a.bytes();
       }},
      {"ABF 2, data section of 2^62 entries", "claim.abf", false,
       [] {
         test::Abf2Image a;
         a.samples = counts(64);
         auto b = a.bytes();
         const std::int64_t entries = std::int64_t{1} << 62;
         std::memcpy(&b[test::abf2SectionEntry(10) + 8], &entries, sizeof entries);
         return b;
       }},
      {"EDF, 99999999 records of 8 channels", "claim.edf", true,
       [] {
         test::EdfImage e;
         test::EdfSignal s;
         s.samples = {{1, 2, 3, 4}};
         e.signals.assign(8, s);
         e.recordsField = "99999999";
         return e.bytes();
       }},
      {"EDF, 9999 signals", "claim.edf", false,
       [] {
         test::EdfImage e;
         e.signals.resize(1);
         e.signals[0].samples = {{1, 2, 3, 4}};
         e.signalsField = "9999";
         return e.bytes();
       }},
      {"EDF, a signal of 2^31 samples per record", "claim.edf", false,
       [] {
         test::EdfImage e;
         e.signals.resize(1);
         e.signals[0].samples = {{1, 2, 3, 4}};
         e.signals[0].samplesField = "99999999";
         return e.bytes();
       }},
      {"ATF, a title line of 11 channels and two rows", "claim.atf", true,
       [] {
         const std::string t =
             "ATF\t1.0\n0\t12\nTime\ta\tb\tc\td\te\tf\tg\th\ti\tj\tk\n0\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\n"
             "1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\n";
         return std::vector<std::uint8_t>(t.begin(), t.end());
       }},
  };
  test::ScratchDir dir;
  for (const Claim& c : claims) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes = c.bytes();
    ASSERT_LT(bytes.size(), 64u * 1024);
    test::writeBytes(dir / c.fileName, bytes);
    largestRequest = 0;
    tracking = true;
    {
      Result<Recording> r = readRecording(dir / c.fileName);
      EXPECT_EQ(r.ok(), c.opens) << r.error;
      if (r.ok()) {
        for (int ch = 0; ch < r.value.NumChannels; ++ch) (void)r.value.Ch_in_mV[ch].size();
      }
    }
    tracking = false;
    // Buffers of a few pages are fine; anything near the claimed size is not.
    EXPECT_LT(largestRequest.load(), 4u << 20) << "largest request " << largestRequest.load() << " bytes";
  }
}

}  // namespace
}  // namespace vantrel
