// Which install the program starts, and what it reports when it cannot start one.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProgramTestSupport.h"

namespace works::launcher::testing {
namespace {

namespace fs = std::filesystem;

// Adds one helper that reports which install the launcher started.
class ProgramResolutionTest : public ProgramTest {
 protected:
  // argv[0] of the application the launcher started, or "" when none was.
  std::string startedExecutable(const std::vector<std::string>& args) {
    // The fake application writes its argv to this file, one entry each. ProgramLaunchTest shows
    // that argv[0] is the full path it was started from.
    const std::string report = scratchPath("argv");
    const RunResult result = run(args, {{"FAKE_APP_ARGV_REPORT", report}});
    // A non-zero status here means nothing was started, or the wrong thing was. The empty return
    // then fails the caller's comparison as well.
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const std::vector<std::string> argv = readEntries(report);
    return argv.empty() ? "" : argv.front();
  }
};

// With both installs present, no flag resolves the same way as --prod. This matches defaultChannel
// choosing production when asked with both true.
TEST_F(ProgramResolutionTest, ChannelChoice) {
  const std::string production = installFakeApplication(false);
  const std::string beta = installFakeApplication(true);
  EXPECT_EQ(startedExecutable({}), production);
  EXPECT_EQ(startedExecutable({"--beta"}), beta);
  EXPECT_EQ(startedExecutable({"--prod"}), production);
}

TEST_F(ProgramResolutionTest, OnlyBetaInstalledIsChosenByDefault) {
  // The not-found messages show that resolution also looks under /opt. A real install there would
  // be found instead of the temporary home's, so the expectation could not hold.
  if (optInstallPresent()) GTEST_SKIP() << "an install under /opt exists on this machine";
  const std::string beta = installFakeApplication(true);
  // This --help is not the launcher's own answer. It goes to the application, so the run still
  // shows that beta was chosen.
  EXPECT_EQ(startedExecutable({"--help"}), beta);
}

// One way of failing to find an install: the arguments given, which fake installs exist, and the
// message expected after the "FennorWorks: " prefix.
struct NotFoundCase {
  const char* name;
  std::vector<std::string> args;
  bool installProduction;
  bool installBeta;
  // Filled in with the candidate paths of the temporary home.
  std::string (*expectedMessage)(const ProgramTest& test);
};

void PrintTo(const NotFoundCase& c, std::ostream* os) { *os << c.name; }

class ProgramNotFoundTest : public ProgramTest,
                            public ::testing::WithParamInterface<NotFoundCase> {};

TEST_P(ProgramNotFoundTest, ExitsWith127AndTheMessage) {
  if (optInstallPresent()) GTEST_SKIP() << "an install under /opt exists on this machine";
  if (GetParam().installProduction) installFakeApplication(false);
  if (GetParam().installBeta) installFakeApplication(true);
  const RunResult result = run(GetParam().args);
  EXPECT_EQ(result.exitStatus, 127);
  EXPECT_EQ(result.out, "");
  // main writes the resolver's errorMessage between this prefix and a newline, and writes nothing
  // to standard output.
  EXPECT_EQ(result.err, "FennorWorks: " + GetParam().expectedMessage(*this) + "\n");
}

// The user install path is named first, then the /opt path.
std::string productionMissing(const ProgramTest& test) {
  return "Fennor Works was not found at \"" + test.userInstallPath(false) +
         "\" or \"/opt/FennorWorks/FennorWorks\". Is Fennor Works installed?";
}

std::string betaMissing(const ProgramTest& test) {
  return "Fennor Works (beta) was not found at \"" + test.userInstallPath(true) +
         "\" or \"/opt/FennorWorksBeta/FennorWorksBeta\". Is Fennor Works (beta) installed?";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Installs, ProgramNotFoundTest, ::testing::Values(
  NotFoundCase{"NothingInstalled", {}, false, false, productionMissing},
  NotFoundCase{"ProductionRequestedOnlyBetaInstalled", {"--prod", "x"}, false, true,
               [](const ProgramTest& test) {
                 // When only the other channel is installed, a note follows on its own line. It
                 // names the flag to remove.
                 return productionMissing(test) +
                        "\nNote: Only the beta version of Fennor Works is installed; install the "
                        "production version first, or remove --prod to launch the beta one.";
               }},
  NotFoundCase{"BetaRequestedOnlyProductionInstalled", {"--beta"}, true, false,
               [](const ProgramTest& test) {
                 return betaMissing(test) +
                        "\nNote: Only the production version of Fennor Works is installed; install "
                        "the beta version first, or remove --beta to launch the production one.";
               }}),
  [](const ::testing::TestParamInfo<NotFoundCase>& tested) { return std::string(tested.param.name); });
// clang-format on

TEST_F(ProgramResolutionTest, UnstartableInstallExitsWith126NamingThePathTwice) {
  // --prod makes the launcher resolve this production path under the temporary home.
  const std::string path = userInstallPath(false);
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
    int error;
  };
  // Each case leaves something at the path that resolution accepts but posix_spawn cannot run. A
  // directory or a file without execute permission gives EACCES. An executable file that is
  // neither a binary nor a script gives ENOEXEC.
  const Case cases[] = {
      {"directory", [](const std::string& p) { fs::create_directories(p); }, EACCES},
      {"not executable",
       [](const std::string& p) {
         std::ofstream(p) << "#!/bin/sh\nexit 0\n";
         fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
       },
       EACCES},
      {"unknown format",
       [](const std::string& p) {
         std::ofstream(p) << "neither a binary nor a script\n";
         fs::permissions(p, fs::perms::owner_all);
       },
       ENOEXEC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all clears the previous case's file or directory. The parent is created first because
    // nothing has been installed in this test yet.
    fs::create_directories(fs::path(path).parent_path());
    fs::remove_all(path);
    c.make(path);
    const RunResult result = run({"--prod"});
    EXPECT_EQ(result.exitStatus, 126);
    EXPECT_EQ(result.out, "");
    // The path appears twice: once in main's "failed to launch" line, and once in the launch error
    // text it wraps.
    EXPECT_EQ(result.err, "FennorWorks: failed to launch \"" + path + "\": posix_spawn(\"" + path +
                              "\") failed: " + std::strerror(c.error) + "\n");
  }
}

}  // namespace
}  // namespace works::launcher::testing
