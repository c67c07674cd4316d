// Writing recordings as ATF 1.0 text: header records, quoted column titles
// with units, a time column in ms and one column per channel, or per channel
// and sweep for an episodic recording. Values are written in the shortest
// form that reads back as the same double.
#pragma once

#include <filesystem>
#include <span>

#include "core/recording.h"
#include "formats/tvk_writer.h"

namespace vantrel {

// Writes `channels` over `range` (clamped to the recording). When the range
// is the whole recording and it has more than one sweep, every sweep is a
// column of its own ("<name> #<k> (<unit>)") with times from the sweep's start,
// and a "Signals=" record names each column's channel; the sweeps must then
// be of one length. Otherwise the range is written as one continuous stretch.
// texts supplies the comment record and the channel names.
Status writeAtfFile(const Recording& rec, const PanelTexts& texts, std::span<const int> channels,
                    SampleRange range, const std::filesystem::path& path);

}  // namespace vantrel
