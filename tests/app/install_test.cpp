// Installing into a temporary prefix and building the Debian package: the
// files land in the standard places, the desktop entry and the package pass
// their Debian checkers, and the packaged programs run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/run_command.h"
#include "support/scratch_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// The build tree both tests work from. cmake --install copies what is already built, so the
// programs must be there before the install test runs.
const fs::path kBuild = VANTREL_BUILD_DIR;

// A file that can't be opened gives an empty string, so a missing file shows up as a failed search
// in the caller and not as an exception.
std::string readText(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Asks the shell whether it can find the tool, without running it. The name goes in unquoted, so
// it must be a plain word.
bool have(const std::string& tool) { return test::runCommand("command -v " + tool + " >/dev/null").status == 0; }

TEST(Install, PutsEveryFileInItsStandardPlace) {
  if (!fs::exists(kBuild / "CPackConfig.cmake")) GTEST_SKIP() << "this build has no viewer to install";
  test::ScratchDir prefix;
  const test::CommandRun r = test::runCommand("cmake --install '" + kBuild.string() + "' --prefix '" +
                                              prefix.path().string() + "' 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* file : {"bin/vantrel", "bin/vantrel-cli", "share/applications/vantrel.desktop",
                           "share/icons/hicolor/scalable/apps/vantrel.svg", "share/mime/packages/vantrel.xml",
                           "share/man/man1/vantrel.1.gz", "share/man/man1/vantrel-cli.1.gz",
                           "share/doc/vantrel/copyright", "share/doc/vantrel/changelog.gz"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
  }
  // The desktop entry opens a double-clicked recording: it hands the file
  // over and claims every type the MIME file defines.
  const std::string desktop = readText(prefix / "share/applications/vantrel.desktop");
  const std::string mime = readText(prefix / "share/mime/packages/vantrel.xml");
  // The line feeds on both sides pin the whole line: a TryExec= key or an extra argument would not
  // match.
  EXPECT_NE(desktop.find("\nExec=vantrel %f\n"), std::string::npos);
  for (const char* type :
       {"application/x-tavik", "application/x-tavik-dat", "application/x-abf", "application/x-atf", "application/x-edf"}) {
    // The closing quote here and the semicolon below end the type name. Without them
    // "application/x-tavik" would also be found inside "application/x-tavik-dat", and a missing
    // entry could pass unnoticed.
    EXPECT_NE(mime.find("type=\"" + std::string(type) + "\""), std::string::npos) << type;
    EXPECT_NE(desktop.find(std::string(type) + ";"), std::string::npos) << type;
  }
  for (const char* glob : {"*.tvk", "*.dat", "*.abf", "*.atf", "*.edf"})
    EXPECT_NE(mime.find(glob), std::string::npos) << glob;

  // Skipping returns from the test, so the checks that need no tool come first. The MIME database
  // step further down is left out as well when the validator is absent.
  if (!have("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
  const test::CommandRun valid =
      test::runCommand("desktop-file-validate '" + (prefix / "share/applications/vantrel.desktop").string() + "' 2>&1");
  EXPECT_EQ(valid.status, 0) << valid.output;
  // The validator can print warnings or hints and still exit with 0, so the output has to be empty
  // too.
  EXPECT_EQ(valid.output, "");
  // The MIME database built from our file maps each extension to its type.
  if (have("update-mime-database")) {
    // XDG_DATA_DIRS names the scratch prefix because the tool prints a note when its target is
    // outside the search path, and the output is expected to be empty.
    const test::CommandRun db = test::runCommand("XDG_DATA_DIRS='" + (prefix / "share").string() +
                                                 "' update-mime-database '" + (prefix / "share/mime").string() + "' 2>&1");
    EXPECT_EQ(db.status, 0) << db.output;
    EXPECT_EQ(db.output, "");
    // Lines in globs2 read weight:type:glob. The entries start at the first colon, so the weight
    // is left open while type and glob must match.
    const std::string globs = readText(prefix / "share/mime/globs2");
    for (const char* entry : {":application/x-tavik:*.tvk", ":application/x-tavik-dat:*.dat", ":application/x-abf:*.abf",
                              ":application/x-atf:*.atf", ":application/x-edf:*.edf"}) {
      EXPECT_NE(globs.find(entry), std::string::npos) << entry;
    }
  }
}

TEST(Install, DebianPackagePassesLintianAndItsProgramsRun) {
  if (!fs::exists(kBuild / "CPackConfig.cmake")) GTEST_SKIP() << "this build has no viewer to package";
  if (!have("dpkg-shlibdeps")) GTEST_SKIP() << "dpkg-shlibdeps (dpkg-dev) is not installed";
  test::ScratchDir out;
  const test::CommandRun pack = test::runCommand("cpack --config '" + (kBuild / "CPackConfig.cmake").string() +
                                                 "' -B '" + out.path().string() + "' 2>&1");
  ASSERT_EQ(pack.status, 0) << pack.output;
  // The package's file name is not assumed; it is found by its extension. If there is none, deb
  // stays empty and the assertion stops the test before an empty path reaches dpkg-deb.
  fs::path deb;
  for (const fs::directory_entry& e : fs::directory_iterator(out.path())) {
    if (e.path().extension() == ".deb") deb = e.path();
  }
  ASSERT_FALSE(deb.empty()) << pack.output;

  // Dependencies from the scan of the programs' libraries.
  const test::CommandRun depends = test::runCommand("dpkg-deb -f '" + deb.string() + "' Depends");
  for (const char* lib : {"libqt6widgets6", "libfftw3-double3", "libc6", "qt6-qpa-plugins"}) {
    // A substring search, so version limits and suffixes after a package name do not matter.
    EXPECT_NE(depends.output.find(lib), std::string::npos) << depends.output;
  }

  // The packaged programs run from where the package puts them.
  const test::CommandRun unpack =
      test::runCommand("dpkg-deb -x '" + deb.string() + "' '" + (out / "root").string() + "' 2>&1");
  // dpkg-deb -x only unpacks the files: nothing is installed on the system and no maintainer
  // script runs.
  ASSERT_EQ(unpack.status, 0) << unpack.output;
  for (const char* program : {"vantrel", "vantrel-cli"}) {
    // With DISPLAY unset, the viewer has to answer --version without opening a window.
    const test::CommandRun v =
        test::runCommand("env -u DISPLAY '" + (out / "root/usr/bin" / program).string() + "' --version");
    EXPECT_EQ(v.status, 0) << program;
    EXPECT_TRUE(v.output.starts_with(std::string(program) + " " VANTREL_PROJECT_VERSION)) << v.output;
  }

  if (!have("lintian")) GTEST_SKIP() << "lintian is not installed";
  // --fail-on makes warnings fail the run as well as errors; tags of lower severity still appear
  // in the output but leave the status at 0.
  const test::CommandRun lint = test::runCommand("lintian --fail-on error,warning '" + deb.string() + "' 2>&1");
  EXPECT_EQ(lint.status, 0) << lint.output;
}

}  // namespace
}  // namespace vantrel
