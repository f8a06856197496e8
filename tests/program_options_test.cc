// The window program's own command line, run as a person runs it, on a machine without a display:
// --help and --version answer without opening a window, anything else is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/scratch_folder.h"

namespace {

struct Case {
  std::vector<std::string> args;
  int status;
  std::string outStart;   // what standard output starts with
  std::string errSubstr;  // what standard error holds (empty: nothing at all)
};

TEST(ProgramOptionsTest, AnsweredWithoutADisplay) {
  const std::string version = "kelvaro " KELVARO_VERSION "\n";
  const std::vector<Case> cases = {
      {{"--help"}, 0, "Usage: kelvaro [OPTION]\n", ""},
      {{"-h"}, 0, "Usage: kelvaro [OPTION]\n", ""},
      {{"--version"}, 0, version, ""},
      {{"--bogus"}, 2, "", "kelvaro: unexpected argument \"--bogus\""},
      {{"--help", "extra"}, 2, "", "unexpected argument \"extra\""},
      {{"--version", "--help"}, 2, "", "unexpected argument \"--help\""},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    std::vector<std::string> argv = {KELVARO_PROGRAM};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The X platform with no display to reach: Qt would abort if it started.
    const ProgramResult r =
        RunProgram(argv, folder.path(), {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb"});
    const std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
    EXPECT_EQ(r.out.substr(0, c.outStart.size()), c.outStart) << what;
    if (c.outStart.empty()) {
      EXPECT_EQ(r.out, "") << what;
    }
    if (c.errSubstr.empty()) {
      EXPECT_EQ(r.err, "") << what;
    } else {
      EXPECT_NE(r.err.find(c.errSubstr), std::string::npos) << what << ": " << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << what << ": one line, " << r.err;
    }
  }
  // The version line is the whole output, as scripts and help2man read it.
  EXPECT_EQ(RunProgram({KELVARO_PROGRAM, "--version"}, folder.path(), {"DISPLAY="}).out, version);
}

}  // namespace
