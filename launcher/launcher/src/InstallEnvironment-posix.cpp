// What install resolution reads from a macOS or Linux system: HOME.
#include <cstdlib>

#include "launcher/launcher/InstallResolution.h"

namespace works::launcher {

Platform currentPlatform() {
#ifdef __APPLE__
  return Platform::MacOS;
#else
  return Platform::Linux;
#endif
}

InstallEnvironment currentInstallEnvironment() {
  InstallEnvironment environment;
  if (const char* home = std::getenv("HOME")) environment.home = home;
  return environment;
}

}  // namespace works::launcher
