/*
 * Turns a launcher command line into a CliOptions result. A first argument of "launcher" switches
 * to the subcommand, which reads only help and version flags and stops at the first other argument
 * with an error. Otherwise --prod and --beta are taken out as the channel request. Every other
 * argument is forwarded in order, and a help flag among them also sets the channel hint. Asking
 * for both channels is the one error outside the subcommand.
 */
#include "launcher/cli/CliOptions.h"

namespace works::cli {
namespace {

bool isHelpFlag(const std::string& arg) { return arg == "--help" || arg == "-h"; }
bool isVersionFlag(const std::string& arg) { return arg == "--version" || arg == "-V"; }

void parseLauncherSubcommand(const std::vector<std::string>& args, CliOptions& options) {
  // "launcher" on its own behaves like "launcher --help".
  if (args.size() == 1) {
    options.showLauncherHelp = true;
    return;
  }
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (isHelpFlag(arg)) {
      options.showLauncherHelp = true;
    } else if (isVersionFlag(arg)) {
      options.showLauncherVersion = true;
    } else {
      // Flags set before the unknown argument stay set, so {"launcher", "--help", "start"} returns
      // help together with this error.
      options.error = "unknown launcher argument: " + arg;
      return;
    }
  }
}

}  // namespace

CliOptions parseArguments(const std::vector<std::string>& args) {
  CliOptions options;
  // Only the first position selects the subcommand; a "launcher" later on is forwarded like any
  // other argument.
  if (!args.empty() && args.front() == "launcher") {
    parseLauncherSubcommand(args, options);
    return options;
  }

  for (const std::string& arg : args) {
    ChannelRequest requested = ChannelRequest::None;
    if (arg == "--prod") {
      requested = ChannelRequest::Production;
    } else if (arg == "--beta") {
      requested = ChannelRequest::Beta;
    }

    if (requested != ChannelRequest::None) {
      // Repeating the same channel option is accepted; only a different one is rejected.
      if (options.channel != ChannelRequest::None && options.channel != requested) {
        options.error = "--prod and --beta cannot be used together";
        // Arguments collected before the conflict are dropped, so a rejected command line forwards
        // nothing, and later arguments are never examined.
        options.forwardedArgs.clear();
        return options;
      }
      options.channel = requested;
      continue;  // channel options are the launcher's own and never reach the application
    }

    // The help flag is still forwarded, because the application answers it; the hint only adds the
    // launcher's note on channels.
    if (isHelpFlag(arg)) {
      options.showChannelHint = true;
    }
    options.forwardedArgs.push_back(arg);
  }
  return options;
}

}  // namespace works::cli
