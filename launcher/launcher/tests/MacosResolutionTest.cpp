// Resolution under the macOS rules, which the launcher ships with, on any build: the platform and the
// environment are arguments, and a test function stands in for the filesystem.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "launcher/launcher/InstallResolution.h"

namespace works::launcher {
namespace {

// The per-user production candidate for the home used in most tests.
const std::string kUserProd =
    "/Users/ann/Library/Application Support/Kestrine/Fennor Works/v1/Fennor Works.app/Contents/"
    "MacOS/FennorWorks";
const std::string kUserBeta =
    "/Users/ann/Library/Application Support/Kestrine/Fennor Works/v1-beta/Fennor "
    "Works.app/Contents/"
    "MacOS/FennorWorks";
// The machine-wide candidate: the same path rooted at "/" instead of the home.
const std::string kMachineProd =
    "/Library/Application Support/Kestrine/Fennor Works/v1/Fennor Works.app/Contents/MacOS/"
    "FennorWorks";
const std::string kMachineBeta =
    "/Library/Application Support/Kestrine/Fennor Works/v1-beta/Fennor Works.app/Contents/MacOS/"
    "FennorWorks";
const std::string kApplications = "/Applications/FennorWorks.app/Contents/MacOS/FennorWorks";

// The notes are appended after the not-found message when only the other channel is present.
const std::string kOnlyBetaNote =
    "\nNote: Only the beta version of Fennor Works is installed; install the production version "
    "first, or remove --prod to launch the beta one.";
const std::string kOnlyProductionNote =
    "\nNote: Only the production version of Fennor Works is installed; install the beta version "
    "first, or remove --beta to launch the production one.";

// The filesystem the test function presents, and every path it was asked about, in order.
std::set<std::string> gPresent;
std::vector<std::string> gAsked;

// Records every question, in order, and answers from gPresent.
bool presentInFakeFilesystem(const std::string& path) {
  gAsked.push_back(path);
  return gPresent.count(path) > 0;
}

// Clearing both globals before each test keeps one test's files and records out of the next.
class MacosResolutionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gPresent.clear();
    gAsked.clear();
  }
};

// An unset and an empty home both become an empty home string; the platform is passed explicitly,
// so the macOS rules run on any build.
ResolveResult resolve(Channel channel, const std::optional<std::string>& home) {
  InstallEnvironment environment;
  environment.home = home.value_or("");
  return resolveInstalledExecutable(Platform::MacOS, channel, environment, presentInFakeFilesystem);
}

struct NotFoundCase {
  const char* name;
  std::optional<std::string> home;
  std::string message;
};

class MacosNotFoundMessageTest : public ::testing::TestWithParam<NotFoundCase> {};

// This parameterised fixture does not derive from MacosResolutionTest, so its SetUp never runs;
// gPresent is cleared here instead.
TEST_P(MacosNotFoundMessageTest, ListsEveryCandidateOfTheChannel) {
  gPresent.clear();
  const ResolveResult result = resolve(Channel::Production, GetParam().home);
  EXPECT_FALSE(result.found);
  EXPECT_EQ(result.executablePath, "");
  EXPECT_EQ(result.errorMessage, GetParam().message);
}

// With no home only two candidates remain; a "/" home instead lists the machine path twice,
// because candidates are not deduplicated.
const std::string kTwoCandidates = "Fennor Works was not found at \"" + kMachineProd + "\" or \"" +
                                   kApplications + "\". Is Fennor Works installed?";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Homes, MacosNotFoundMessageTest, ::testing::Values(
  NotFoundCase{"UsersHome", std::string("/Users/ann"),
               "Fennor Works was not found at \"" + kUserProd + "\" or \"" + kMachineProd +
               "\" or \"" + kApplications + "\". Is Fennor Works installed?"},
  NotFoundCase{"TrailingSlash", std::string("/Users/ann/"),
               "Fennor Works was not found at \"" + kUserProd + "\" or \"" + kMachineProd +
               "\" or \"" + kApplications + "\". Is Fennor Works installed?"},
  NotFoundCase{"RootHome", std::string("/"),
               "Fennor Works was not found at \"" + kMachineProd + "\" or \"" + kMachineProd +
               "\" or \"" + kApplications + "\". Is Fennor Works installed?"},
  NotFoundCase{"HomeUnset", std::nullopt, kTwoCandidates},
  NotFoundCase{"HomeEmpty", std::string(""), kTwoCandidates}),
  [](const ::testing::TestParamInfo<NotFoundCase>& tested) { return std::string(tested.param.name); });
// clang-format on

TEST_F(MacosResolutionTest, FirstPassingCandidateWinsAndLaterOnesAreNotAsked) {
  // The per-user bundle is missing and the machine bundle is present, so /Applications is never
  // asked.
  gPresent = {kMachineProd, kApplications};
  const ResolveResult result = resolve(Channel::Production, "/Users/ann");
  EXPECT_TRUE(result.found);
  EXPECT_EQ(result.executablePath, kMachineProd);
  EXPECT_EQ(result.errorMessage, "");
  EXPECT_EQ(gAsked, (std::vector<std::string>{kUserProd, kMachineProd}));
}

// The /Applications bundle is a candidate of both channels, so either request finds it and no note
// is added.
TEST_F(MacosResolutionTest, ApplicationsBundleServesBothChannelsWithoutNote) {
  gPresent = {kApplications};
  for (Channel channel : {Channel::Production, Channel::Beta}) {
    const ResolveResult result = resolve(channel, "/Users/ann");
    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.executablePath, kApplications);
    EXPECT_EQ(result.errorMessage, "");
  }
}

TEST_F(MacosResolutionTest, ProductionRequestWithOnlyUserBetaGetsBetaNote) {
  gPresent = {kUserBeta};
  const ResolveResult result = resolve(Channel::Production, "/Users/ann");
  EXPECT_FALSE(result.found);
  EXPECT_EQ(result.errorMessage, "Fennor Works was not found at \"" + kUserProd + "\" or \"" +
                                     kMachineProd + "\" or \"" + kApplications +
                                     "\". Is Fennor Works installed?" + kOnlyBetaNote);
  // The requested channel in full, then the other one only up to its first hit.
  EXPECT_EQ(gAsked, (std::vector<std::string>{kUserProd, kMachineProd, kApplications, kUserBeta}));
}

// Without a home, beta has two candidates, and the message names the beta variant; the production
// machine bundle found afterwards triggers the only-production note.
TEST_F(MacosResolutionTest, BetaRequestWithOnlyMachineProductionGetsProductionNote) {
  gPresent = {kMachineProd};
  const ResolveResult result = resolve(Channel::Beta, std::nullopt);
  EXPECT_FALSE(result.found);
  EXPECT_EQ(result.errorMessage, "Fennor Works (beta) was not found at \"" + kMachineBeta +
                                     "\" or \"" + kApplications +
                                     "\". Is Fennor Works (beta) installed?" + kOnlyProductionNote);
}

// With both user bundles present, a channel value cast from an integer picks the production one.
TEST_F(MacosResolutionTest, UnknownChannelValueResolvesAsProduction) {
  gPresent = {kUserProd, kUserBeta};
  const ResolveResult result = resolve(static_cast<Channel>(5), "/Users/ann");
  EXPECT_EQ(result.executablePath, kUserProd);
}

}  // namespace
}  // namespace works::launcher
