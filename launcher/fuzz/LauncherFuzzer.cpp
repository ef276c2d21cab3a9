// Whatever a user's shell passes reaches the launcher's parser, and HOME reaches its messages. The
// first input byte chooses what the rest is:
//   even  a command line: arguments separated by NUL bytes, given to parseArguments
//   odd   an install scene: a channel, a mask of which candidate paths exist, and HOME, given to
//         resolveInstalledExecutable under the macOS rules (the shipped launcher's) with a test
//         function that answers from the mask
//
// Every run checks the result against the parser's and the resolver's contract, written here
// independently of their code.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "launcher/cli/CliOptions.h"
#include "launcher/launcher/InstallResolution.h"

namespace {

using works::cli::ChannelRequest;
using works::cli::CliOptions;
using works::launcher::Channel;

// abort() makes the fuzzing engine record the input as a crash, and the message says which part of
// the contract broke.
[[noreturn]] void Fail(const char* what) {
  std::cerr << "launcher_fuzzer: " << what << std::endl;
  std::abort();
}

void Check(bool condition, const char* what) {
  if (!condition) Fail(what);
}

// Kept as separate copies so that the checks share no code with the parser they check.
bool IsHelp(const std::string& a) { return a == "--help" || a == "-h"; }
bool IsVersion(const std::string& a) { return a == "--version" || a == "-V"; }

// Inside the subcommand nothing is forwarded, no channel is chosen and no hint is set. The result
// is then either the error for the first argument after "launcher" that is neither a help nor a
// version flag, or flags that match exactly the ones present.
void CheckLauncherSubcommand(const std::vector<std::string>& args, const CliOptions& options) {
  Check(options.forwardedArgs.empty() && options.channel == ChannelRequest::None &&
            !options.showChannelHint,
        "launcher subcommand forwarded something or chose a channel");
  // Zero can mean "none found" because index 0 is always "launcher" and the search starts at 1.
  size_t firstUnknown = 0;
  for (size_t i = 1; i < args.size() && !firstUnknown; ++i) {
    if (!IsHelp(args[i]) && !IsVersion(args[i])) firstUnknown = i;
  }
  // With an error only the message is compared; flags set before the unknown argument are left
  // unchecked.
  if (firstUnknown) {
    Check(options.error == "unknown launcher argument: " + args[firstUnknown],
          "wrong error for an unknown launcher argument");
    return;
  }
  Check(options.error.empty(), "error for a valid launcher subcommand");
  // Help starts out true only for a lone "launcher".
  bool help = args.size() == 1, version = false;
  for (size_t i = 1; i < args.size(); ++i) {
    help = help || IsHelp(args[i]);
    version = version || IsVersion(args[i]);
  }
  Check(options.showLauncherHelp == help && options.showLauncherVersion == version,
        "launcher help or version flag wrong");
}

// The expected forwarded list, hint and channel are built in one pass over the arguments,
// separately from the parser's own logic.
void CheckCommandLine(const std::vector<std::string>& args) {
  const CliOptions options = works::cli::parseArguments(args);
  if (!args.empty() && args[0] == "launcher") {
    CheckLauncherSubcommand(args, options);
    return;
  }
  Check(!options.showLauncherHelp && !options.showLauncherVersion,
        "launcher flags set outside the subcommand");
  bool prod = false, beta = false;
  std::vector<std::string> forwarded;
  bool hint = false;
  for (const std::string& arg : args) {
    prod = prod || arg == "--prod";
    beta = beta || arg == "--beta";
    // Position does not matter in this model: any --prod together with any --beta is an error. The
    // parser stops at the second differing option, and it always reaches that option, so the two
    // agree.
    if (arg != "--prod" && arg != "--beta") {
      forwarded.push_back(arg);
      hint = hint || IsHelp(arg);
    }
  }
  // The channel is not compared here, since the parser keeps whichever option came first.
  if (prod && beta) {
    Check(options.error == "--prod and --beta cannot be used together",
          "conflicting channels not rejected");
    Check(options.forwardedArgs.empty(), "a rejected command line forwards arguments");
    return;
  }
  Check(options.error.empty(), "error for an acceptable command line");
  Check(options.forwardedArgs == forwarded, "forwarded arguments differ");
  Check(options.showChannelHint == hint, "channel hint flag wrong");
  // Both options together were handled above, so at most one of prod and beta is set at this
  // point.
  const ChannelRequest channel =
      prod ? ChannelRequest::Production : beta ? ChannelRequest::Beta : ChannelRequest::None;
  Check(options.channel == channel, "channel request wrong");
}

// The candidate test of the resolver is a plain function pointer, so the scene lives here.
std::vector<std::string> gExisting;
// A linear search over at most six paths.
bool ExistsInScene(const std::string& path) {
  for (const std::string& existing : gExisting) {
    if (existing == path) return true;
  }
  return false;
}

// data starts after the selector byte: the low bit of data[0] picks the channel, data[1] is the
// existence mask, and the remaining bytes are HOME.
void CheckResolution(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const Channel channel = data[0] & 1 ? Channel::Beta : Channel::Production;
  const uint8_t mask = data[1];
  const std::string home(reinterpret_cast<const char*>(data + 2), size - 2);
  // HOME cannot carry a NUL byte.
  const std::string homeValue = home.substr(0, home.find('\0'));
  works::launcher::InstallEnvironment environment;
  environment.home = homeValue;

  // The candidate paths come from the resolver's own function; only their count is checked
  // independently: 3 with HOME and 2 without.
  const auto candidates = works::launcher::macosExecutablePaths(channel, homeValue);
  const Channel other = channel == Channel::Beta ? Channel::Production : Channel::Beta;
  const auto otherCandidates = works::launcher::macosExecutablePaths(other, homeValue);
  Check(candidates.size() == (homeValue.empty() ? 2u : 3u), "wrong number of candidates");
  gExisting.clear();
  // Bits 0 to 2 mark the requested channel's candidates and bits 3 to 5 mark the other channel's
  // at the same index, so a mask of 0x09 makes the first candidate of each channel exist. The last
  // macOS candidate is the same path for both channels, so bit 5 can make the requested channel
  // resolve.
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (mask & (1u << i)) gExisting.push_back(candidates[i]);
    if (mask & (1u << (i + 3))) gExisting.push_back(otherCandidates[i]);
  }

  // The platform is passed explicitly, so the macOS rule is checked on whatever host runs the
  // fuzzer.
  const works::launcher::ResolveResult result =
      works::launcher::resolveInstalledExecutable(works::launcher::Platform::MacOS, channel,
                                                  environment, ExistsInScene);
  // Candidates are tried in list order, and the first one that exists must be the one resolved.
  for (const std::string& candidate : candidates) {
    if (ExistsInScene(candidate)) {
      Check(result.found && result.executablePath == candidate && result.errorMessage.empty(),
            "did not resolve to the first existing candidate");
      return;
    }
  }
  Check(!result.found && result.executablePath.empty(), "resolved although nothing exists");

  // The message is rebuilt independently. Each candidate is quoted and they are joined by " or ",
  // as in: NAME was not found at "A" or "B". Is NAME installed?
  const std::string name = channel == Channel::Beta ? "Fennor Works (beta)" : "Fennor Works";
  std::string message = name + " was not found at ";
  for (size_t i = 0; i < candidates.size(); ++i) {
    message += (i ? " or \"" : "\"") + candidates[i] + "\"";
  }
  message += ". Is " + name + " installed?";
  // The note is added if any candidate of the other channel exists.
  bool otherInstalled = false;
  for (const std::string& candidate : otherCandidates) otherInstalled |= ExistsInScene(candidate);
  if (otherInstalled) {
    message += channel == Channel::Beta
                   ? "\nNote: Only the production version of Fennor Works is installed; install "
                     "the beta version first, or remove --beta to launch the production one."
                   : "\nNote: Only the beta version of Fennor Works is installed; install the "
                     "production version first, or remove --prod to launch the beta one.";
  }
  Check(result.errorMessage == message, "not-found message differs");
}

}  // namespace

// An empty input is skipped. An odd first byte hands the rest to the resolution check; an even one
// turns the rest into a command line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    CheckResolution(data + 1, size - 1);
    return 0;
  }
  std::vector<std::string> args;
  // With only the selector byte the command line has no arguments. Otherwise there is one more
  // argument than there are NUL bytes: 00 'a' 00 00 'b' gives {"a", "", "b"}.
  if (size > 1) {
    std::string current;
    for (size_t i = 1; i < size; ++i) {
      if (data[i] == 0) {
        args.push_back(current);
        current.clear();
      } else {
        current.push_back(static_cast<char>(data[i]));
      }
    }
    // The last piece is kept even when it is empty, so a trailing NUL yields an empty final
    // argument.
    args.push_back(current);
  }
  CheckCommandLine(args);
  return 0;
}
