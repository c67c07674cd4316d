#include "dsp/derivative.h"

#include <algorithm>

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

void antiderivative(std::span<double> x, const std::array<double, 2>& kept, double Dt) {
  const std::size_t n = x.size();
  if (n == 0) return;
  if (n == 1) {
    x[0] = kept[0];
    return;
  }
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

void Derivative(Recording& rec, DerivativeState& state, int channel) {
  if (channel < 0 || channel >= kMaxChannels) return;
  const auto c = static_cast<std::size_t>(channel);
  std::span<double> x = channelValues(rec, channel);
  state.Org_data[c] = {x.empty() ? 0.0 : x[0], x.size() < 2 ? 0.0 : x[1]};
  const std::vector<double> d = derivative(x, rec.Dt);
  state.Dev_flag[c] = 1;
  std::copy(d.begin(), d.end(), x.begin());
}

bool Antiderivative(Recording& rec, DerivativeState& state, int channel) {
  if (channel < 0 || channel >= kMaxChannels) return false;
  const auto c = static_cast<std::size_t>(channel);
  if (state.Dev_flag[c] != 1) return false;
  state.Dev_flag[c] = 0;
  antiderivative(channelValues(rec, channel), state.Org_data[c], rec.Dt);
  return true;
}

}  // namespace vantrel
