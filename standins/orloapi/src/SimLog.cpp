/*
 * Builds each call's JSON record as text and appends it as one line to the file that
 * ORLOAPI_SIM_LOG names. AddArg and AddMember collect comma-separated name:value pairs, for the
 * args object and for extra top-level members. Write joins them with the function name, the handle
 * and the result, and looks up the variable and opens the file anew each time it runs.
 */
#include "SimLog.h"

#include <windows.h>

#include <cstdio>

#include "SimResources.h"
#include "common/Win32Error.h"
#include "SimText.h"

namespace fennor::standins::orloapi {
namespace {

// Same two-call pattern as ConfigPath: a variable that is unset, or that changes between the two
// calls, gives no log.
std::optional<std::wstring> LogPath() {
  DWORD needed = GetEnvironmentVariableW(L"ORLOAPI_SIM_LOG", nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring path(needed, L'\0');
  DWORD length = GetEnvironmentVariableW(L"ORLOAPI_SIM_LOG", path.data(), needed);
  if (length == 0 || length >= needed) return std::nullopt;
  path.resize(length);
  return path;
}

// A comma goes before every pair except the first; json is inserted verbatim, so it must already
// be a complete JSON value.
void AppendMember(std::string& list, std::string_view name, const std::string& json) {
  if (!list.empty()) list += ',';
  list += JsonStringFromUtf8(name);
  list += ':';
  list += json;
}

}  // namespace

CallRecord::CallRecord(std::string_view function) : function_(function) {}

void CallRecord::AddArg(std::string_view name, const std::string& json) {
  AppendMember(args_, name, json);
}

void CallRecord::AddMember(std::string_view name, const std::string& json) {
  AppendMember(extra_, name, json);
}

void CallRecord::Write() const {
  std::optional<std::wstring> path = LogPath();
  if (!path) return;

  // Example: {"fn":"OrloApi_FreeApi","handle":3,"args":{},"result":0}; a record with no handle
  // shows null, and result stays null unless SetResult was called.
  std::string line = "{\"fn\":" + JsonStringFromUtf8(function_) +
                     ",\"handle\":" + (handle_ ? std::to_string(*handle_) : std::string("null")) +
                     ",\"args\":{" + args_ + "},\"result\":" + result_;
  if (!extra_.empty()) line += "," + extra_;
  line += "}\n";

  // Append access makes every write land at the end of the file, so records of callers on several
  // threads or processes never overwrite each other; each record is one write.
  ScopedHandle file(CreateFileW(path->c_str(), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) {
    std::fprintf(stderr, "OrloApi simulator: call log: %s\n",
                 fennor::CallFailed("CreateFileW", GetLastError()).c_str());
    return;
  }
  DWORD written = 0;
  // A short write is reported as well as a failed one, since a partial record would leave a broken
  // line in the file.
  if (!WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
      written != line.size()) {
    std::fprintf(stderr, "OrloApi simulator: call log: %s\n",
                 fennor::CallFailed("WriteFile", GetLastError()).c_str());
  }
}

}  // namespace fennor::standins::orloapi
