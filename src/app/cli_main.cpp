// vantrel-cli: the batch face of the kernels, for scripts and loops over
// directories of recordings.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "app/cli_commands.h"

namespace {

using vantrel::cli::Command;

const Command kCommands[] = {
    {"help", "help", nullptr},
    {"info", "info FILE [--values]", vantrel::cli::runInfo},
    {"demo", "demo OUT.tvk", vantrel::cli::runDemo},
    {"spikes",
     "spikes FILE --channel C --threshold V --dead-time MS --burst-interval MS [--cursors T1 T2] [--out PATH]",
     vantrel::cli::runSpikes},
    {"export", "export FILE --format tvk|abf|asc|atf|edf OUT [--channels LIST] [--from MS --to MS]",
     vantrel::cli::runExport},
    {"params", "params FILE [--out PATH]", vantrel::cli::runParams},
    {"filter",
     "filter FILE --channel C --design butterworth|fir --type lowpass|highpass|bandpass [--lowpass HZ] "
     "[--highpass HZ] [--order N] [--window 0-4] [--taps K] [--out OUT.tvk]",
     vantrel::cli::runFilter},
    {"normalize", "normalize FILE --channel C [--out OUT.tvk]", vantrel::cli::runNormalize},
    {"spectrum", "spectrum FILE --channel C --from MS --to MS", vantrel::cli::runSpectrum},
    {"peaks",
     "peaks FILE --active A --threshold-channel H --level V --from MS --to MS [--delay MS] [--dead-time MS] "
     "[--polarity 0|1] [--suffix TEXT] [--out PATH]",
     vantrel::cli::runPeaks},
    {"waveform", "waveform FILE --channel C --from MS --to MS --min-interval MS --cycles N --out F.wfm",
     vantrel::cli::runWaveform},
    {"sweeps",
     "sweeps FILE [--channel C --baseline T0 T1 --window T2 T3] [--command D] [--average OUT.tvk "
     "[--subtract-baseline T0 T1] [--sweeps all|LIST|FROM-TO]]",
     vantrel::cli::runSweeps},
    {"fit",
     "fit FILE --channel C --from MS --to MS --function exp1|exp2|exp3|alpha|boltzmann|gaussian|line "
     "[--offset free|baseline|VALUE] [--delay] [--sweeps all]",
     vantrel::cli::runFit},
#ifdef VANTREL_CLI_PRINT
    {"print",
     "print FILE --out OUT.pdf --strips S (--strip-seconds L | --fit) [--time-unit 0-4] [--comment TEXT] "
     "[--channels LIST]",
     vantrel::cli::runPrint},
#endif
};

void printUsage() {
  std::fprintf(stderr, "usage: vantrel-cli <command> [arguments]\n");
  for (const Command& c : kCommands) std::fprintf(stderr, "  vantrel-cli %s\n", c.usage);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    printUsage();
    return 2;
  }
  for (const Command& c : kCommands) {
    if (std::strcmp(argv[1], c.name) == 0 && c.run != nullptr) {
      return c.run(vantrel::cli::Args(argv + 2, argv + argc));
    }
  }
  printUsage();
  return std::strcmp(argv[1], "help") == 0 ? 0 : 2;
}
