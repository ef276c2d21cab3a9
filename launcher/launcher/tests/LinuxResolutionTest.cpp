// Resolution under the Linux rules against the real filesystem, in a temporary home directory.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "launcher/launcher/InstallResolution.h"
#include "ScopedHome.h"

namespace works::launcher {
namespace {

namespace fs = std::filesystem;
using testing::ScopedHome;

// Real /opt installs lie outside the temporary home, so tests that expect nothing to be found
// first check for them on the machine running the test.
const std::string kOptProd = "/opt/FennorWorks/FennorWorks";
const std::string kOptBeta = "/opt/FennorWorksBeta/FennorWorksBeta";

// Each test gets a fresh temporary directory, made the home for as long as the test runs.
class LinuxResolutionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must end in exactly those six
    // characters and be passed as a writable buffer.
    std::string pattern = (fs::temp_directory_path() / "launcher-resolution-XXXXXX").string();
    // An ASSERT in SetUp stops the test body from running without a directory.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // ScopedHome sits in an optional so TearDown can end it before the directory it points at is
    // removed.
    home_.emplace(root_.string());
  }
  void TearDown() override {
    home_.reset();
    // The error_code overload keeps a cleanup failure from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Mirrors the per-user Linux candidate under the temporary home; must stay in step with
  // linuxExecutablePaths.
  std::string userInstall(Channel channel) const {
    return (root_ / ".local/share/Kestrine/Fennor Works" /
            (channel == Channel::Beta ? "v1-beta/FennorWorksBeta" : "v1/FennorWorks"))
        .string();
  }
  static void writeFile(const fs::path& path) {
    fs::create_directories(path.parent_path());
    // One byte is enough; existence is all that is checked.
    std::ofstream(path) << "x";
  }
  // A real /opt install would make "not installed" expectations false, so tests assert those only
  // when this returns false.
  static bool optInstallPresent(const std::string& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
  }

  fs::path root_;
  std::optional<ScopedHome> home_;
};

TEST_F(LinuxResolutionTest, BuildIsForLinux) { EXPECT_EQ(currentPlatform(), Platform::Linux); }

// Set, empty and unset homes are all tried; unset and empty both come back as an empty home
// string.
TEST(InstallEnvironment, HomeIsReadWhenAsked) {
  for (const std::optional<std::string>& home :
       {std::optional<std::string>("/home/ann"), std::optional<std::string>(""),
        std::optional<std::string>()}) {
    ScopedHome scoped(home);
    EXPECT_EQ(currentInstallEnvironment().home, home.value_or(""));
  }
}

// fs::exists follows symlinks, so a link to a file counts and a dangling link does not; a
// directory counts as well.
TEST_F(LinuxResolutionTest, AnythingAtThePathCountsButDanglingLinksDoNot) {
  const fs::path file = root_ / "file";
  const fs::path directory = root_ / "directory";
  const fs::path linkToFile = root_ / "link-to-file";
  const fs::path dangling = root_ / "dangling";
  writeFile(file);
  fs::create_directory(directory);
  fs::create_symlink(file, linkToFile);
  fs::create_symlink(root_ / "missing", dangling);

  struct Case {
    std::vector<std::string> candidates;
    std::optional<std::string> expected;
  };
  const std::string missing = (root_ / "missing").string();
  const std::string throughFile = (file / "inside").string();
  // An empty list gives nullopt, the first existing candidate wins, a path through a regular file
  // does not exist, and an empty string never matches.
  const Case cases[] = {
      {{}, std::nullopt},
      {{missing, file.string()}, file.string()},
      {{directory.string(), file.string()}, directory.string()},
      {{dangling.string(), linkToFile.string()}, linkToFile.string()},
      {{dangling.string(), throughFile, missing}, std::nullopt},
      {{""}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The first candidate is printed so a failure shows which case it came from.
    EXPECT_EQ(firstExistingExecutablePath(c.candidates), c.expected)
        << "first candidate: " << (c.candidates.empty() ? "(none)" : c.candidates.front());
  }
}

// After the file is removed the channel reads as absent again, showing each call checks afresh.
TEST_F(LinuxResolutionTest, UserInstallIsFoundAndChecksAreNotCached) {
  const std::string beta = userInstall(Channel::Beta);
  // Asserted only when no real /opt beta install would answer first.
  if (!optInstallPresent(kOptBeta)) {
    EXPECT_FALSE(isChannelInstalled(Channel::Beta));
  }
  writeFile(beta);
  EXPECT_TRUE(isChannelInstalled(Channel::Beta));
  const ResolveResult result = resolveInstalledExecutable(Channel::Beta);
  EXPECT_TRUE(result.found);
  EXPECT_EQ(result.executablePath, beta);
  EXPECT_EQ(result.errorMessage, "");
  fs::remove(beta);
  if (!optInstallPresent(kOptBeta)) {
    EXPECT_FALSE(isChannelInstalled(Channel::Beta));
  }
}

// A directory at the candidate path is reported as the install, just as a file is.
TEST_F(LinuxResolutionTest, DirectoryAtCandidateCountsAsInstall) {
  const std::string production = userInstall(Channel::Production);
  fs::create_directories(production);
  EXPECT_TRUE(isChannelInstalled(Channel::Production));
  EXPECT_EQ(resolveInstalledExecutable(Channel::Production).executablePath, production);
}

TEST_F(LinuxResolutionTest, NotFoundMessageNamesBothCandidatesAndTheNote) {
  // Skipped rather than failed, since a real /opt install would be found instead.
  if (optInstallPresent(kOptProd) || optInstallPresent(kOptBeta)) {
    GTEST_SKIP() << "an install under /opt exists on this machine";
  }
  const std::string expected = "Fennor Works was not found at \"" +
                               userInstall(Channel::Production) + "\" or \"" + kOptProd +
                               "\". Is Fennor Works installed?";
  EXPECT_EQ(resolveInstalledExecutable(Channel::Production).errorMessage, expected);

  // With only the beta install present, the production lookup still fails, with an empty path, but
  // the message gains the only-beta note.
  writeFile(userInstall(Channel::Beta));
  const ResolveResult result = resolveInstalledExecutable(Channel::Production);
  EXPECT_FALSE(result.found);
  EXPECT_EQ(result.executablePath, "");
  EXPECT_EQ(result.errorMessage,
            expected +
                "\nNote: Only the beta version of Fennor Works is installed; install the "
                "production version first, or remove --prod to launch the beta one.");
}

// Paths the test function was asked about; a plain function pointer carries no state of its own.
std::vector<std::string> gAsked;
// A plain function pointer carries no state, so the record lives in a global that the test clears
// first.
bool acceptOnlyOptInstalls(const std::string& path) {
  gAsked.push_back(path);
  return path == kOptProd || path == kOptBeta;
}

TEST_F(LinuxResolutionTest, TestFunctionDecidesForEveryCandidate) {
  gAsked.clear();
  // The test function is consulted instead of the filesystem, so the temporary home's contents
  // play no part.
  const ResolveResult result = resolveInstalledExecutable(Channel::Beta, acceptOnlyOptInstalls);
  EXPECT_TRUE(result.found);
  EXPECT_EQ(result.executablePath, kOptBeta);
  // Candidates are asked in order, stopping at the first accepted: user beta, then /opt beta.
  EXPECT_EQ(gAsked, (std::vector<std::string>{userInstall(Channel::Beta), kOptBeta}));
}

TEST_F(LinuxResolutionTest, NullTestFunctionUsesTheFilesystem) {
  const std::string production = userInstall(Channel::Production);
  writeFile(production);
  // A null test function falls back to the real filesystem check.
  const ResolveResult result = resolveInstalledExecutable(Channel::Production, nullptr);
  EXPECT_TRUE(result.found);
  EXPECT_EQ(result.executablePath, production);
}

}  // namespace
}  // namespace works::launcher
