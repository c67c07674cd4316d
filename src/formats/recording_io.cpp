/*
 * Picks the reader for a path by its ending and passes that reader's result on unchanged.
 */
#include "formats/recording_io.h"

#include <string>

#include "formats/abf_reader.h"
#include "formats/atf_reader.h"
#include "formats/dat_reader.h"
#include "formats/edf_reader.h"
#include "formats/tvk_reader.h"

namespace vantrel {

Result<Recording> readRecording(const std::filesystem::path& path) {
  const std::string full = path.string();
  // A path under three characters is taken whole, since size() - 3 would wrap around; it then
  // matches no reader.
  const std::string extension = full.size() >= 3 ? full.substr(full.size() - 3) : full;
  if (extension == "tvk") return Open_tvk(path);
  if (extension == "dat") return Open_dat(path);
  if (extension == "abf") return readAbf(path);
  if (extension == "atf") return readAtf(path);
  if (extension == "edf") return readEdf(path);
  return Result<Recording>::failure(unknownExtensionMessage(extension));
}

// Must name the same extensions as the branches of readRecording; a new reader needs an entry in
// both.
bool isRecordingExtension(const std::string& extension) {
  return extension == "tvk" || extension == "dat" || extension == "abf" || extension == "atf" ||
         extension == "edf";
}

std::string unknownExtensionMessage(const std::string& extension) {
  return "File extension \"." + extension + "\" unknown.";
}

}  // namespace vantrel
