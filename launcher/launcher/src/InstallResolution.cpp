#include "launcher/launcher/InstallResolution.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace works::launcher {
namespace {

namespace fs = std::filesystem;

// Any value that is not Beta is treated as Production, so a stray value can never select the beta
// install by accident.
bool isBeta(Channel channel) { return channel == Channel::Beta; }

Channel otherChannel(Channel channel) {
  return isBeta(channel) ? Channel::Production : Channel::Beta;
}

std::string displayName(Channel channel) {
  return isBeta(channel) ? "Fennor Works (beta)" : "Fennor Works";
}

// The folder of a channel's version under the per-user and machine-wide install folders of macOS
// and Linux.
std::string versionDirectory(Channel channel) { return isBeta(channel) ? "v1-beta" : "v1"; }

std::string linuxDefaultExecutable(Channel channel) {
  return isBeta(channel) ? "/opt/FennorWorksBeta/FennorWorksBeta" : "/opt/FennorWorks/FennorWorks";
}

std::string onlyOtherChannelNote(Channel requested) {
  if (isBeta(requested)) {
    return "\nNote: Only the production version of Fennor Works is installed; install the beta "
           "version first, or remove --beta to launch the production one.";
  }
  return "\nNote: Only the beta version of Fennor Works is installed; install the production "
         "version first, or remove --prod to launch the beta one.";
}

// The library's join, not string concatenation: a base that already ends in a separator gets none
// added, and nothing else is normalised. u8path keeps UTF-8 intact on Windows too.
std::string joinPath(const std::string& base, const std::string& relative) {
  return (fs::u8path(base) / fs::u8path(relative)).u8string();
}

// Any file type counts, directories included; whether it can run is for the spawn to find out. A
// path that cannot be examined (no permission, a dangling link) counts as absent.
bool executableExists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(fs::status(fs::u8path(path), ignored));
}

// Only an absolute location names an install: an empty or relative one would be looked up in the
// launcher's current directory, and whatever sits there would be started as the application.
bool isAbsoluteWindowsLocation(const std::string& location) {
  // A drive letter and a separator, or a UNC path; the rule of the system whose paths these are,
  // whichever system computes the list.
  if (location.size() >= 3 && std::isalpha(static_cast<unsigned char>(location[0])) &&
      location[1] == ':' && (location[2] == '\\' || location[2] == '/')) {
    return true;
  }
  return location.rfind("\\\\", 0) == 0 || location.rfind("//", 0) == 0;
}

std::optional<std::string> firstPassing(const std::vector<std::string>& candidates,
                                        bool (*exists)(const std::string&)) {
  for (const std::string& candidate : candidates) {
    if (exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string notFoundMessage(Channel channel, const std::vector<std::string>& candidates) {
  std::string joined;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i > 0) joined += "\" or \"";
    joined += candidates[i];
  }
  const std::string name = displayName(channel);
  return name + " was not found at \"" + joined + "\". Is " + name + " installed?";
}

std::vector<std::string> executableCandidates(Channel channel) {
  return candidateExecutables(currentPlatform(), channel, currentInstallEnvironment());
}

}  // namespace

std::vector<std::string> candidateExecutables(Platform platform, Channel channel,
                                              const InstallEnvironment& environment) {
  switch (platform) {
    case Platform::MacOS:
      return macosExecutablePaths(channel, environment.home);
    case Platform::Linux:
      return linuxExecutablePaths(channel, environment.home);
    case Platform::Windows:
      return windowsExecutablePaths(channel, environment);
  }
  return {};
}

std::optional<std::string> defaultExecutablePath(Platform platform, Channel channel) {
  switch (platform) {
    case Platform::MacOS:
      // One bundle name for both channels: whichever was dragged into Applications last.
      return std::string("/Applications/FennorWorks.app/Contents/MacOS/FennorWorks");
    case Platform::Linux:
      return linuxDefaultExecutable(channel);
    default:
      return std::nullopt;
  }
}

std::vector<std::string> macosExecutablePaths(Channel channel, const std::string& home) {
  const std::string relative = "Library/Application Support/Kestrine/Fennor Works/" +
                               versionDirectory(channel) +
                               "/Fennor Works.app/Contents/MacOS/FennorWorks";
  std::vector<std::string> candidates;
  if (!home.empty()) candidates.push_back(joinPath(home, relative));
  candidates.push_back("/" + relative);
  candidates.push_back(*defaultExecutablePath(Platform::MacOS, channel));
  return candidates;
}

std::vector<std::string> linuxExecutablePaths(Channel channel, const std::string& home) {
  const std::string systemWide = *defaultExecutablePath(Platform::Linux, channel);
  std::vector<std::string> candidates;
  if (!home.empty()) {
    const std::string relative = ".local/share/Kestrine/Fennor Works/" +
                                 versionDirectory(channel) + "/" +
                                 fs::path(systemWide).filename().string();
    candidates.push_back(joinPath(home, relative));
  }
  candidates.push_back(systemWide);
  return candidates;
}

// The per-user registration before the machine-wide one, so a user's own install wins as it does on
// the other platforms; then the per-user default folder %LOCALAPPDATA%\Programs\FennorWorks (or
// FennorWorksBeta), which keeps the list, and with it the not-found message, non-empty when no
// installer registered anything.
std::vector<std::string> windowsExecutablePaths(Channel channel,
                                                const InstallEnvironment& environment) {
  std::vector<std::string> candidates;
  for (const std::string& location :
       isBeta(channel) ? environment.betaLocations : environment.productionLocations) {
    if (isAbsoluteWindowsLocation(location)) {
      candidates.push_back(windowsExecutableFromInstallLocation(location));
    }
  }
  if (environment.localAppData && isAbsoluteWindowsLocation(*environment.localAppData)) {
    const std::string folder =
        isBeta(channel) ? "Programs\\FennorWorksBeta" : "Programs\\FennorWorks";
    candidates.push_back(
        windowsExecutableFromInstallLocation(joinPath(*environment.localAppData, folder)));
  }
  return candidates;
}

std::string windowsRegistrySubKey(Channel channel) {
  return isBeta(channel) ? "Software\\Kestrine\\FennorWorksBeta"
                         : "Software\\Kestrine\\FennorWorks";
}

std::string windowsExecutableFromInstallLocation(const std::string& location) {
  static const std::string kExtension = ".exe";
  if (location.size() >= kExtension.size()) {
    bool endsInExe = true;
    const std::size_t offset = location.size() - kExtension.size();
    for (std::size_t i = 0; i < kExtension.size(); ++i) {
      const auto byte = static_cast<unsigned char>(location[offset + i]);
      if (std::tolower(byte) != kExtension[i]) {
        endsInExe = false;
        break;
      }
    }
    if (endsInExe) return location;
  }
  return joinPath(location, "FennorWorks.exe");
}

std::optional<std::string> firstExistingExecutablePath(const std::vector<std::string>& candidates) {
  return firstPassing(candidates, executableExists);
}

bool isChannelInstalled(Channel channel) {
  return firstExistingExecutablePath(executableCandidates(channel)).has_value();
}

Channel defaultChannel(bool productionInstalled, bool betaInstalled) {
  return betaInstalled && !productionInstalled ? Channel::Beta : Channel::Production;
}

ResolveResult resolveInstalledExecutable(Channel channel) {
  return resolveInstalledExecutable(channel, executableExists);
}

ResolveResult resolveInstalledExecutable(Channel channel, bool (*exists)(const std::string&)) {
  return resolveInstalledExecutable(currentPlatform(), channel, currentInstallEnvironment(), exists);
}

ResolveResult resolveInstalledExecutable(Platform platform, Channel channel,
                                         const InstallEnvironment& environment,
                                         bool (*exists)(const std::string&)) {
  if (!exists) exists = executableExists;

  ResolveResult result;
  const std::vector<std::string> candidates = candidateExecutables(platform, channel, environment);
  if (std::optional<std::string> path = firstPassing(candidates, exists)) {
    result.executablePath = std::move(*path);
    result.found = true;
    return result;
  }

  result.errorMessage = notFoundMessage(channel, candidates);
  if (firstPassing(candidateExecutables(platform, otherChannel(channel), environment), exists)) {
    result.errorMessage += onlyOtherChannelNote(channel);
  }
  return result;
}

}  // namespace works::launcher
