/*
 * Loads the simulator's settings: LoadConfig finds the file through the ORLOAPI_SIM_CONFIG
 * variable and reads all its bytes, and ParseConfig turns the JSON into a SimConfig. Parsing
 * starts from the defaults and overwrites only the members present. Each member goes through a
 * Read helper that checks its type and range, and the first mistake throws ConfigError naming the
 * member's path, such as logs[2].threads. Unknown members count as mistakes too. LoadConfig
 * catches ConfigError and any other std::exception and returns nullopt with a message that begins
 * with the file path, while an unset variable or an absent file yields the defaults.
 */
#include "SimConfig.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <windows.h>

#include <string>

#include "SimResources.h"
#include "common/Win32Error.h"
#include "SimText.h"

// <windows.h> turns GetObject into GetObjectA; RapidJSON's member of that name must stay itself.
#undef GetObject

namespace fennor::standins::orloapi {
namespace {

// The function names that a log line's during and the keys of errors may name; any other name is a
// configuration mistake, so a misspelt name is reported instead of never matching.
constexpr const char* kClientFunctions[] = {
    "OrloApi_InitializeApi",
    "OrloApi_SetLogger",
    "OrloApi_IsInstalled",
    "OrloApi_IsRunning",
    "OrloApi_IsUserSessionActive",
    "OrloApi_GetWendraUrl",
    "OrloApi_InitiateTokenRequest",
    "OrloApi_ShowSnoozableLoginWindow",
    "OrloApi_FreeApi",
};

// Linear scan over the nine names with exact, case-sensitive comparison.
bool IsClientFunction(std::string_view name) {
  for (const char* known : kClientFunctions) {
    if (name == known) return true;
  }
  return false;
}

// A configuration mistake, reported with the member it concerns.
struct ConfigError {
  std::string message;
};

using Value = rapidjson::Value;

// Only true and false pass; a JSON 0 or 1 is refused here.
bool ReadBool(const Value& value, const char* member) {
  if (!value.IsBool()) throw ConfigError{std::string(member) + " must be a boolean"};
  return value.GetBool();
}

// A status answer: true and false stand for the bytes 1 and 0; an integer is the byte itself.
uint8_t ReadStatusByte(const Value& value, const char* member) {
  // Example: 200 gives the byte 200, while 256 fails the bound, and -1 and 1.5 fail IsUint; all
  // three throw.
  if (value.IsBool()) return value.GetBool() ? 1 : 0;
  if (!value.IsUint() || value.GetUint() > 255) {
    throw ConfigError{std::string(member) + " must be a boolean or an integer from 0 to 255"};
  }
  return static_cast<uint8_t>(value.GetUint());
}

// Rejects doubles and integers outside the int32 range; for example, 3000000000 is an unsigned
// value but fails IsInt.
int32_t ReadInt32(const Value& value, const std::string& member) {
  if (!value.IsInt()) throw ConfigError{member + " must be a 32-bit integer"};
  return value.GetInt();
}

std::wstring ReadText(const Value& value, const std::string& member) {
  if (!value.IsString()) throw ConfigError{member + " must be a string"};
  return Utf8ToWide(std::string_view(value.GetString(), value.GetStringLength()));
}

// Raw UTF-16 code units, so a test can send text that is not well-formed.
std::wstring ReadUnits(const Value& value, const std::string& member) {
  // Each element becomes one wchar_t with no pairing check, so [104, 55357, 0, 120] yields 'h', a
  // lone high surrogate, a NUL and 'x', all four kept.
  if (!value.IsArray()) throw ConfigError{member + " must be an array of UTF-16 code units"};
  std::wstring units;
  for (const Value& unit : value.GetArray()) {
    if (!unit.IsUint() || unit.GetUint() > 0xFFFF) {
      throw ConfigError{member + " must hold integers from 0 to 65535"};
    }
    units.push_back(static_cast<wchar_t>(unit.GetUint()));
  }
  return units;
}

std::string ReadFunctionName(const Value& value, const std::string& member) {
  // A non-string or unknown name throws; the returned name becomes a key of errors or a LogLine's
  // during.
  if (!value.IsString() || !IsClientFunction(value.GetString())) {
    throw ConfigError{member + " must name a client function"};
  }
  return value.GetString();
}

// Members may come in any order, so flags record which ones were seen; the required ones are
// checked after the loop, and text or units may appear only once.
LogLine ReadLogLine(const Value& entry, const std::string& where) {
  if (!entry.IsObject()) throw ConfigError{where + " must be an object"};
  LogLine line;
  bool hasLevel = false, hasText = false, hasDuring = false;
  for (const auto& member : entry.GetObject()) {
    std::string name = member.name.GetString();
    std::string path = where + "." + name;
    if (name == "level") {
      line.level = ReadInt32(member.value, path);
      hasLevel = true;
    } else if (name == "text" || name == "units") {
      if (hasText) throw ConfigError{where + " must have only one of text and units"};
      // units lets a line carry ill-formed UTF-16, which text cannot, since text comes from
      // validated UTF-8.
      line.text = name == "text" ? ReadText(member.value, path) : ReadUnits(member.value, path);
      hasText = true;
    } else if (name == "during") {
      line.during = ReadFunctionName(member.value, path);
      hasDuring = true;
    } else if (name == "thread") {
      // A non-string value becomes the empty string and so falls into the same error as an unknown
      // word.
      std::string thread = member.value.IsString() ? member.value.GetString() : "";
      if (thread != "caller" && thread != "other") {
        throw ConfigError{path + " must be \"caller\" or \"other\""};
      }
      line.otherThread = thread == "other";
    } else if (name == "threads" || name == "repeat") {
      const int32_t count = ReadInt32(member.value, path);
      // threads must be from 1 to 64 and repeat from 1 to 100000; a later duplicate of either
      // member overwrites the earlier one.
      const int32_t most = name == "threads" ? 64 : 100000;
      if (count < 1 || count > most) {
        throw ConfigError{path + " must be from 1 to " + std::to_string(most)};
      }
      (name == "threads" ? line.threads : line.repeat) = count;
    } else {
      throw ConfigError{"unknown member " + path};
    }
  }
  // Example: {"level":1,"text":"x"} fails here because during is missing.
  if (!hasLevel || !hasText || !hasDuring) {
    throw ConfigError{where + " needs level, text (or units) and during"};
  }
  // Several senders are allowed only off the caller's thread, so threads above 1 requires thread
  // "other"; the check waits until after the loop because thread may come later in the object.
  if (line.threads > 1 && !line.otherThread) {
    throw ConfigError{where + ".threads needs thread \"other\""};
  }
  return line;
}

// A boolean only switches the browser on or off; an object switches it on and sets the named
// options, each of which must be a string.
BrowserSettings ReadBrowser(const Value& value) {
  BrowserSettings browser;
  if (value.IsBool()) {
    browser.enabled = value.GetBool();
    return browser;
  }
  if (!value.IsObject()) throw ConfigError{"browser must be a boolean or an object"};
  browser.enabled = true;
  for (const auto& member : value.GetObject()) {
    std::string name = member.name.GetString();
    std::string path = "browser." + name;
    // Maps each known member to the optional it fills; nullptr marks an unknown name, such as
    // code.
    std::optional<std::wstring>* target =
        name == "error"                   ? &browser.error
        : name == "errorDescription"      ? &browser.errorDescription
        : name == "iss"                   ? &browser.issuer
        : name == "authorizationEndpoint" ? &browser.authorizationEndpoint
                                          : nullptr;
    if (target == nullptr) throw ConfigError{"unknown member " + path};
    *target = ReadText(member.value, path);
  }
  // Checked after the loop because errorDescription may appear before error in the object.
  if (browser.errorDescription && !browser.error) {
    throw ConfigError{"browser.errorDescription needs browser.error"};
  }
  if (browser.authorizationEndpoint) {
    const std::wstring& endpoint = *browser.authorizationEndpoint;
    if (endpoint.rfind(L"http://", 0) != 0 && endpoint.rfind(L"https://", 0) != 0) {
      throw ConfigError{"browser.authorizationEndpoint must be an http:// or https:// URL"};
    }
    // The authorization server answers then; it alone decides between a code and an error.
    if (browser.error || browser.issuer) {
      throw ConfigError{"browser.authorizationEndpoint excludes browser.error and browser.iss"};
    }
  }
  return browser;
}

SimConfig ParseConfig(const std::string& json) {
  rapidjson::Document doc;
  // kParseValidateEncodingFlag turns invalid UTF-8 into a parse error, which lets ReadText hand
  // Utf8ToWide only well-formed text.
  doc.Parse<rapidjson::kParseValidateEncodingFlag>(json.data(), json.size());
  if (doc.HasParseError()) {
    // GetErrorOffset is a byte offset into the file's text.
    throw ConfigError{std::string("not JSON: ") + rapidjson::GetParseError_En(doc.GetParseError()) +
                      " at byte " + std::to_string(doc.GetErrorOffset())};
  }
  if (!doc.IsObject()) throw ConfigError{"the configuration must be a JSON object"};

  SimConfig config;
  // Tracks authUrl against authUrlUnits the same way ReadLogLine tracks text against units.
  bool hasAuthUrl = false;
  for (const auto& member : doc.GetObject()) {
    std::string name = member.name.GetString();
    const Value& value = member.value;
    if (name == "initializeFails") {
      config.initializeFails = ReadBool(value, "initializeFails");
    } else if (name == "installed") {
      config.installed = ReadStatusByte(value, "installed");
    } else if (name == "running") {
      config.running = ReadStatusByte(value, "running");
    } else if (name == "userSessionActive") {
      config.userSessionActive = ReadStatusByte(value, "userSessionActive");
    } else if (name == "authUrlUnterminated") {
      config.authUrlUnterminated = ReadBool(value, "authUrlUnterminated");
    } else if (name == "browser") {
      config.browser = ReadBrowser(value);
    } else if (name == "authUrl" || name == "authUrlUnits") {
      if (hasAuthUrl) throw ConfigError{"give only one of authUrl and authUrlUnits"};
      config.authUrl = name == "authUrl" ? ReadText(value, name) : ReadUnits(value, name);
      hasAuthUrl = true;
    } else if (name == "errors") {
      if (!value.IsObject()) throw ConfigError{"errors must be an object"};
      for (const auto& error : value.GetObject()) {
        std::string path = std::string("errors.") + error.name.GetString();
        // The key itself is checked as a function name; a duplicate key keeps the last code.
        std::string function = ReadFunctionName(error.name, path);
        config.errors[function] = ReadInt32(error.value, path);
      }
    } else if (name == "logs") {
      if (!value.IsArray()) throw ConfigError{"logs must be an array"};
      // The index goes into the path so that a message points at the faulty entry, e.g.
      // logs[3].level.
      for (rapidjson::SizeType i = 0; i < value.Size(); ++i) {
        config.logs.push_back(ReadLogLine(value[i], "logs[" + std::to_string(i) + "]"));
      }
    } else {
      throw ConfigError{"unknown member " + name};
    }
  }
  return config;
}

std::optional<std::wstring> ConfigPath() {
  // needed counts the terminating NUL, and 0 means the variable is unset; on success the second
  // call returns the length without the NUL, which is needed - 1.
  DWORD needed = GetEnvironmentVariableW(L"ORLOAPI_SIM_CONFIG", nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring path(needed, L'\0');
  DWORD length = GetEnvironmentVariableW(L"ORLOAPI_SIM_CONFIG", path.data(), needed);
  if (length == 0 || length >= needed) return std::nullopt;  // Changed or removed meanwhile.
  path.resize(length);
  return path;
}

// The file's bytes; nullopt when there is no such file.
std::optional<std::string> ReadWholeFile(const std::wstring& path) {
  // The share flags let the test rewrite or delete the file while it is open here.
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) {
    DWORD error = GetLastError();
    // A missing file or directory means the defaults; any other open failure, for instance access
    // denied, is a configuration problem.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    throw ConfigError{fennor::CallFailed("CreateFileW", error)};
  }
  std::string bytes;
  char chunk[4096];
  // Reads until ReadFile reports 0 bytes, which marks the end of file for this synchronous handle.
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.Get(), chunk, sizeof chunk, &read, nullptr)) {
      throw ConfigError{fennor::CallFailed("ReadFile", GetLastError())};
    }
    if (read == 0) break;
    bytes.append(chunk, read);
  }
  return bytes;
}

}  // namespace

int32_t SimConfig::ErrorFor(std::string_view function) const {
  // The std::less<> comparator allows lookup by string_view without building a std::string.
  auto found = errors.find(function);
  return found == errors.end() ? 0 : found->second;
}

// Reads the variable and the file on every call and keeps no cached state between calls.
std::optional<SimConfig> LoadConfig(std::string& problem) {
  std::optional<std::wstring> path = ConfigPath();
  // Unset variable: the defaults are returned and problem is left untouched.
  if (!path) return SimConfig{};
  try {
    std::optional<std::string> json = ReadWholeFile(*path);
    if (!json) return SimConfig{};
    return ParseConfig(*json);
  } catch (const ConfigError& error) {
    problem = WideToUtf8Lossy(*path) + ": " + error.message;
  } catch (const std::exception& error) {
    problem = WideToUtf8Lossy(*path) + ": " + error.what();
  }
  return std::nullopt;
}

}  // namespace fennor::standins::orloapi
