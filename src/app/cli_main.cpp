// vantrel-cli: the batch face of the kernels, for scripts and loops over
// directories of recordings.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/cli_commands.h"
#include "app/version.h"

namespace vantrel::cli {

namespace {

// Name, usage text and function of each command. The usage text repeats the name because the
// printing code puts only "vantrel-cli " before it, and the table's order is the order of the help
// listing. Without VANTREL_CLI_PRINT there is no print entry, so that name is reported as unknown.
const Command kCommands[] = {
    {"info", "info FILE [--values]", runInfo},
    {"demo", "demo OUT.tvk", runDemo},
    {"spikes",
     "spikes FILE --channel C --threshold V --dead-time MS --burst-interval MS [--cursors T1 T2] [--out PATH]",
     runSpikes},
    {"export", "export FILE --format tvk|abf|asc|atf|edf OUT [--channels LIST] [--from MS --to MS]", runExport},
    {"params", "params FILE [--out PATH]", runParams},
    {"filter",
     "filter FILE --channel C --design butterworth|fir --type lowpass|highpass|bandpass [--lowpass HZ] "
     "[--highpass HZ] [--order N] [--window 0-4] [--taps K] [--out OUT.tvk]",
     runFilter},
    {"normalize", "normalize FILE --channel C [--out OUT.tvk]", runNormalize},
    {"spectrum", "spectrum FILE --channel C --from MS --to MS", runSpectrum},
    {"peaks",
     "peaks FILE --active A --threshold-channel H --level V --from MS --to MS [--delay MS] [--dead-time MS] "
     "[--polarity 0|1] [--suffix TEXT] [--out PATH]",
     runPeaks},
    {"waveform", "waveform FILE --channel C --from MS --to MS --min-interval MS --cycles N --out F.wfm", runWaveform},
    {"sweeps",
     "sweeps FILE [--channel C --baseline T0 T1 --window T2 T3] [--command D] [--average OUT.tvk|OUT.abf "
     "[--subtract-baseline T0 T1] [--sweeps all|LIST|FROM-TO]]",
     runSweeps},
    {"fit",
     "fit FILE --channel C --from MS --to MS --function exp1|exp2|exp3|alpha|boltzmann|gaussian|line "
     "[--offset free|baseline|VALUE] [--delay] [--sweeps all]",
     runFit},
    {"events",
     "events FILE --channel C --method clements-bekkers|correlation|deconvolution --threshold X "
     "(--rise MS --decay MS --length MS | --template FILE) [--polarity negative|positive] [--from MS --to MS] "
     "[--min-distance MS] [--criterion] [--sweeps all]",
     runEvents},
#ifdef VANTREL_CLI_PRINT
    {"print",
     "print FILE --out OUT.pdf --strips S (--strip-seconds L | --fit) [--time-unit 0-4] [--comment TEXT] "
     "[--channels LIST] [--qt-messages]",
     runPrint},
#endif
    {"batch", "batch [--jobs N] [--recursive] COMMAND [ARGUMENTS...] -- FILES_OR_FOLDERS...", runBatch},
};

// The stream is the caller's choice: stdout when help was asked for, stderr after a mistake, so
// that scripts reading stdout do not take the listing for results.
void printUsage(std::FILE* to) {
  std::fprintf(to,
               "usage: vantrel-cli COMMAND [ARGUMENTS]\n"
               "       vantrel-cli COMMAND --help\n"
               "       vantrel-cli --help | --version\n"
               "Results are JSON on standard output; errors are \"error: <message>\" on standard error.\n"
               "Exit status: 0 done, 1 the command failed, 2 the command line was wrong.\n\n"
               "commands:\n");
  for (const Command& c : kCommands) std::fprintf(to, "  vantrel-cli %s\n", c.usage);
}

// Matches the whole name, case included. The pointer leads into the static table, so it stays
// valid and must not be freed; null means there is no such command.
const Command* find(const std::string& name) {
  for (const Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

}  // namespace

// Lets the command files reach a usage text while the table itself stays private to this file.
const char* usageOf(const std::string& command) {
  const Command* c = find(command);
  return c != nullptr ? c->usage : nullptr;
}

// Returns the exit status 2, so a command can report and leave in one statement. The command name
// has to be spelled as in the table; for another name the usage line is left out.
int usageError(const std::string& command, const std::string& problem) {
  std::fprintf(stderr, "error: %s\n", problem.c_str());
  if (const char* usage = usageOf(command)) std::fprintf(stderr, "usage: vantrel-cli %s\n", usage);
  return 2;
}

}  // namespace vantrel::cli

int main(int argc, char** argv) {
  using vantrel::cli::printUsage;
  // Has to come before argv[1] is turned into a string.
  if (argc < 2) {
    std::fprintf(stderr, "error: no command given\n");
    printUsage(stderr);
    return 2;
  }
  const std::string first = argv[1];
  if (first == "--help" || first == "-h" || first == "help") {
    printUsage(stdout);
    return 0;
  }
  if (first == "--version") {
    std::printf("vantrel-cli %s\n", VANTREL_VERSION);
    return 0;
  }
  const vantrel::cli::Command* command = vantrel::cli::find(first);
  if (command == nullptr) {
    std::fprintf(stderr, "error: unknown command '%s'\n", first.c_str());
    printUsage(stderr);
    return 2;
  }
  // Holds what follows the command name: "info a.tvk --values" gives two entries, and a command
  // name alone gives an empty list.
  const vantrel::cli::Args args(argv + 2, argv + argc);
  // A batch passes --help on to nothing: its own arguments end at "--".
  for (const std::string& a : args) {
    // With "batch info --help -- a.tvk" the usage of batch is printed, while a --help after the
    // "--" is left to the command. The scan does not know which options take values, so --help in
    // a value's place also prints the usage.
    if (a == "--") break;
    if (a == "--help" || a == "-h") {
      std::printf("usage: vantrel-cli %s\n", command->usage);
      return 0;
    }
  }
  // The command's return value becomes the exit status of the process.
  return command->run(args);
}
