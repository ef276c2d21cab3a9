// What install resolution reads from a Windows system: the install locations that installers
// registered, and %LOCALAPPDATA%.
#include <windows.h>

#include "common/Text.h"
#include "common/Win32Environment.h"
#include "launcher/launcher/InstallResolution.h"

namespace works::launcher {
namespace {

// The "InstallLocation" string value under the channel's subkey, if the installer wrote one. A
// missing key or value is an ordinary "not installed here", not an error; so is a value that is
// not well-formed UTF-16, which names no file this program could find again by its UTF-8 name.
std::optional<std::string> readInstallLocation(HKEY root, Channel channel) {
  const std::optional<std::wstring> subKey = fennor::WideFromUtf8(windowsRegistrySubKey(channel));
  if (!subKey) return std::nullopt;
  DWORD size = 0;
  if (RegGetValueW(root, subKey->c_str(), L"InstallLocation", RRF_RT_REG_SZ, nullptr, nullptr,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(root, subKey->c_str(), L"InstallLocation", RRF_RT_REG_SZ, nullptr, value.data(),
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.resize(wcsnlen(value.c_str(), value.size()));
  return fennor::Utf8FromUtf16(value);
}

// The current user's registration first, so a user's own install wins over the machine's.
std::vector<std::string> registeredLocations(Channel channel) {
  std::vector<std::string> locations;
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    if (std::optional<std::string> location = readInstallLocation(root, channel)) {
      locations.push_back(std::move(*location));
    }
  }
  return locations;
}

}  // namespace

Platform currentPlatform() { return Platform::Windows; }

InstallEnvironment currentInstallEnvironment() {
  InstallEnvironment environment;
  environment.productionLocations = registeredLocations(Channel::Production);
  environment.betaLocations = registeredLocations(Channel::Beta);
  if (const std::optional<std::wstring> value = fennor::EnvironmentVariable(L"LOCALAPPDATA")) {
    environment.localAppData = fennor::Utf8FromUtf16(*value);
  }
  return environment;
}

}  // namespace works::launcher
