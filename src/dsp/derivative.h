// Time derivative of a channel and the antiderivative that undoes it, with
// the per-channel bookkeeping (Dev_flag, Org_data) the undo needs.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "core/recording.h"

namespace vantrel {

inline constexpr const char* kNotDerivatedMessage =
    "Error!!!This channel is not derivated.\nSelect channel which is derivated. ";

struct DerivativeState {
  PerChannel<int> Dev_flag{};                    // 1 while the channel holds a derivative
  PerChannel<std::array<double, 2>> Org_data{};  // first two values before the last derivative

  // Every channel plain (before a recording is read).
  void clearFlags() { Dev_flag.fill(0); }
  // Zeroes the kept values of the plain channels. A derivated channel keeps
  // them: without them its antiderivative could not restore the first two
  // samples.
  void clearPlainOrgData();
};

// d[0] forward, d[n-1] backward, central differences between, per ms
// (Dt in ms). One sample gives a derivative of 0; none gives none.
std::vector<double> derivative(std::span<const double> x, double Dt);
// The same into out (x.size() values), reading x block by block; equal to
// derivative()'s values to the last bit. False, out untouched, when out is
// of another size.
bool derivativeInto(const ChannelSamples& x, double Dt, std::span<double> out);

// Undoes derivative() in place: x[0], x[1] from the kept values, then
// x[i] = x[i-2] + 2 Dt d[i-1] for i >= 2 (inverting the central difference
// of sample i-1; the one-sided ends are not used).
void antiderivative(std::span<double> x, const std::array<double, 2>& kept, double Dt);

// The commands on channel c of a recording. Derivative replaces the channel
// by its derivative, held as a replaced channel (spilled to a file when
// large) and computed without the channel whole; it fails, changing
// nothing, only when neither memory nor disk can hold the result.
// Antiderivative returns false (and changes nothing) on a plain channel.
Status Derivative(Recording& rec, DerivativeState& state, int channel);
bool Antiderivative(Recording& rec, DerivativeState& state, int channel);

}  // namespace vantrel
