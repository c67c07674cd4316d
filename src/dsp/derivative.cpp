/*
 * Replaces a channel by its central-difference derivative and reverses that in place. Derivative
 * keeps the first two original values in Org_data and sets Dev_flag, and Antiderivative depends on
 * both. Two values are needed because the reverse recurrence steps by two samples, so the even and
 * the odd samples each need their own start. Both commands transform only the samples within
 * Ch_size.
 */
#include "dsp/derivative.h"

#include <algorithm>
#include <string>

#include "core/value_buffer.h"

namespace vantrel {

namespace {

// The channel's values that the recording holds samples for.
std::span<double> channelValues(Recording& rec, int channel) {
  std::vector<double>& v = rec.Ch_in_mV[static_cast<std::size_t>(channel)];
  return {v.data(), std::min(v.size(), static_cast<std::size_t>(std::max(0, rec.Ch_size)))};
}

}  // namespace

void DerivativeState::clearPlainOrgData() {
  for (std::size_t c = 0; c < Org_data.size(); ++c) {
    if (Dev_flag[c] != 1) Org_data[c] = {0.0, 0.0};
  }
}

std::vector<double> derivative(std::span<const double> x, double Dt) {
  const std::size_t n = x.size();
  std::vector<double> d(n, 0.0);
  if (n < 2) return d;
  d[0] = (x[1] - x[0]) / Dt;
  d[n - 1] = (x[n - 1] - x[n - 2]) / Dt;
  const double twoDt = 2.0 * Dt;
  for (std::size_t i = 1; i + 1 < n; ++i) d[i] = (x[i + 1] - x[i - 1]) / twoDt;
  return d;
}

bool derivativeInto(const ChannelSamples& x, double Dt, std::span<double> out) {
  const std::size_t n = x.size();
  if (out.size() != n) return false;
  if (n == 0) return true;
  if (n == 1) {
    out[0] = 0.0;
    return true;
  }
  // d[i - 1] is known once x[i] is read: the two values before each block
  // carry over from the one before it.
  const double twoDt = 2.0 * Dt;
  double before2 = 0.0, before1 = 0.0;  // x[i - 2], x[i - 1]
  // For x = 1, 4, 9 and Dt = 1, reading 4 writes out[0] = 3, reading 9 writes out[1] = (9 - 1) / 2
  // = 4, and the line after the loop writes out[2] = 9 - 4 = 5.
  x.forEachBlock(0, n, [&](std::span<const double> block, std::size_t first) {
    for (std::size_t k = 0; k < block.size(); ++k) {
      const std::size_t i = first + k;
      const double v = block[k];
      if (i == 1) {
        out[0] = (v - before1) / Dt;
      } else if (i >= 2) {
        out[i - 1] = (v - before2) / twoDt;
      }
      before2 = before1;
      before1 = v;
    }
  });
  out[n - 1] = (before1 - before2) / Dt;
  return true;
}

void antiderivative(std::span<double> x, const std::array<double, 2>& kept, double Dt) {
  const std::size_t n = x.size();
  if (n == 0) return;
  if (n == 1) {
    x[0] = kept[0];
    return;
  }
  // The array is both input and output, so p saves d[i - 1] before its slot is overwritten.
  // Undoing 3, 4, 5 with kept values 1, 4 and Dt = 1 gives x[2] = 1 + 2 * 4 = 9.
  double p = x[1];
  x[0] = kept[0];
  x[1] = kept[1];
  const double twoDt = 2.0 * Dt;
  for (std::size_t i = 2; i < n; ++i) {
    const double q = x[i];
    x[i] = x[i - 2] + twoDt * p;
    p = q;
  }
}

Status Derivative(Recording& rec, DerivativeState& state, int channel) {
  if (channel < 0 || channel >= kMaxChannels) return Status::success();
  const auto c = static_cast<std::size_t>(channel);
  // The samples the recording holds are derived; values past Ch_size stay.
  const ChannelSamples all = rec.Ch_in_mV.view(c);
  const ChannelSamples x = all.first(static_cast<std::size_t>(std::max(0, rec.Ch_size)));
  std::string error;
  ValueBuffer d = ValueBuffer::zeros(all.size(), error);
  // A buffer of the wrong size means the allocation failed; leaving here keeps both the recording
  // and the state as they were.
  if (d.size() != all.size()) return Status::failure(std::move(error));
  derivativeInto(x, rec.Dt, d.span().first(x.size()));
  all.copyTo(x.size(), all.size(), d.data() + x.size());
  // Read while x still shows the original values, before replace installs the derivative.
  state.Org_data[c] = {x.empty() ? 0.0 : x[0], x.size() < 2 ? 0.0 : x[1]};
  state.Dev_flag[c] = 1;
  rec.Ch_in_mV.replace(c, std::move(d));
  return Status::success();
}

bool Antiderivative(Recording& rec, DerivativeState& state, int channel) {
  if (channel < 0 || channel >= kMaxChannels) return false;
  const auto c = static_cast<std::size_t>(channel);
  if (state.Dev_flag[c] != 1) return false;
  // Cleared so that a second call finds a plain channel and does not integrate it again.
  state.Dev_flag[c] = 0;
  // A derivative is held as a replaced channel: undone in place there.
  const std::span<double> held = rec.Ch_in_mV.replaced(c);
  const std::span<double> x =
      held.empty() ? channelValues(rec, channel)
                   : held.first(std::min(held.size(), static_cast<std::size_t>(std::max(0, rec.Ch_size))));
  antiderivative(x, state.Org_data[c], rec.Dt);
  return true;
}

}  // namespace vantrel
