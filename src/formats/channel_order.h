// Reordering the channels of an open recording: a move swaps two channels
// whole, so that everything a save writes about a channel stays with its
// samples.
#pragma once

#include "core/recording.h"

namespace vantrel {

// The computed channels at the end of a clamp recording read from a Tavik
// file: the count of the dynamic-clamp block (program code 1), 1 for a
// phase-response recording (program code 2), 0 otherwise.
int computedTailChannels(const Recording& rec);

// Swaps channels a and b: values, raw counts in Data, gain (and its header
// word), scale factor and scale number, unit, name, ABF offset and filter
// settings. Refuses a channel outside the recording and, in clamp
// recordings, a swap of a computed channel with a recorded one (the file
// layout keeps the computed channels last); rec is unchanged then.
Status swapChannels(Recording& rec, int a, int b);

}  // namespace vantrel
