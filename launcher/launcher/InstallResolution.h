// Where the Fennor Works application is installed, per channel and platform. Every call looks at
// the filesystem afresh: installs come and go while users keep terminals open.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace works::launcher {

enum class Channel {
  Production = 0,
  Beta = 1,
};

enum class Platform {
  MacOS = 0,
  Linux = 1,
  Windows = 2,
};

struct ResolveResult {
  std::string executablePath;  // empty when nothing was found
  std::string errorMessage;    // the not-found message; empty when something was found
  bool found = false;
};

// What the candidate lists read from the running system. On macOS and Linux: HOME. On Windows:
// the install locations that installers registered for each channel (the current user's before the
// machine's) and %LOCALAPPDATA%.
struct InstallEnvironment {
  std::string home;  // empty when HOME is unset or empty
  std::vector<std::string> productionLocations;
  std::vector<std::string> betaLocations;
  std::optional<std::string> localAppData;
};

// The platform this program was built for; it decides which candidate list is used.
Platform currentPlatform();

// The environment as it stands now (InstallEnvironment-posix.cpp, InstallEnvironment-win32.cpp).
// Read afresh by every lookup below that takes none.
InstallEnvironment currentInstallEnvironment();

// Every place where an install of the channel may be, in the order they are tried, under the rules
// of the platform: macosExecutablePaths, linuxExecutablePaths, windowsExecutablePaths.
std::vector<std::string> candidateExecutables(Platform platform, Channel channel,
                                              const InstallEnvironment& environment);

// The fixed install of a channel outside any home directory; none on Windows, where the install
// location comes from the registry.
std::optional<std::string> defaultExecutablePath(Platform platform, Channel channel);

// Per-user bundle (when home is non-empty), machine-wide bundle, then the Applications bundle.
std::vector<std::string> macosExecutablePaths(Channel channel, const std::string& home);

// Per-user install (when home is non-empty), then the channel's install under /opt.
std::vector<std::string> linuxExecutablePaths(Channel channel, const std::string& home);

// The registered install locations that are absolute paths, each as an executable, then the
// per-user default folder under %LOCALAPPDATA%.
std::vector<std::string> windowsExecutablePaths(Channel channel,
                                                const InstallEnvironment& environment);

std::string windowsRegistrySubKey(Channel channel);

// An install location names either the executable itself or the folder that holds it.
std::string windowsExecutableFromInstallLocation(const std::string& location);

std::optional<std::string> firstExistingExecutablePath(const std::vector<std::string>& candidates);

bool isChannelInstalled(Channel channel);

// Production wins whenever it is installed; beta is chosen only when it is the one install present.
Channel defaultChannel(bool productionInstalled, bool betaInstalled);

ResolveResult resolveInstalledExecutable(Channel channel);

// Same as above with a caller-supplied existence test, so tests can present any filesystem. A null
// test means the real filesystem.
ResolveResult resolveInstalledExecutable(Channel channel, bool (*exists)(const std::string&));

// The whole rule, for any platform and environment: the two above are this one with the running
// platform and environment.
ResolveResult resolveInstalledExecutable(Platform platform, Channel channel,
                                         const InstallEnvironment& environment,
                                         bool (*exists)(const std::string&));

}  // namespace works::launcher
