#include "SimBrowser.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <stdexcept>

#include "SimHttp.h"
#include "SimResources.h"
#include "common/Win32Error.h"
#include "SimText.h"

namespace fennor::standins::orloapi {
namespace {

struct BrowserError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using fennor::CallFailed;

std::wstring RegisteredOpenCommand(const std::wstring& scheme) {
  std::wstring path = L"Software\\Classes\\" + scheme + L"\\shell\\open\\command";
  ScopedRegKey key;
  LSTATUS status =
      RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, key.Receive());
  if (status != ERROR_SUCCESS) throw BrowserError(CallFailed("RegOpenKeyExW", status));
  DWORD type = 0, bytes = 0;
  status = RegQueryValueExW(key.Get(), nullptr, nullptr, &type, nullptr, &bytes);
  if (status != ERROR_SUCCESS) throw BrowserError(CallFailed("RegQueryValueExW", status));
  if (type != REG_SZ && type != REG_EXPAND_SZ) throw BrowserError("open command is not a string");
  std::wstring command(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(command.size() * sizeof(wchar_t));
  status = RegQueryValueExW(key.Get(), nullptr, nullptr, &type,
                            reinterpret_cast<BYTE*>(command.data()), &bytes);
  if (status != ERROR_SUCCESS) throw BrowserError(CallFailed("RegQueryValueExW", status));
  command.resize(wcsnlen(command.c_str(), command.size()));
  return command;
}

// Unguessable enough for a simulated authorization code; it only has to differ between sign-ins.
std::wstring RandomCode() {
  static std::atomic<unsigned> sequence{0};
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  unsigned long long mixed =
      static_cast<unsigned long long>(now.QuadPart) * 6364136223846793005ULL +
      GetCurrentProcessId() * 1442695040888963407ULL + (++sequence);
  wchar_t text[17];
  std::swprintf(text, 17, L"%016llx", mixed);
  return text;
}

// Percent-encodes a query value as a browser or server would: UTF-8, everything but the unreserved
// characters escaped.
std::wstring QueryValue(std::wstring_view value) {
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring encoded;
  for (const unsigned char byte : WideToUtf8Lossy(value)) {
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
        byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      encoded += static_cast<wchar_t>(byte);
    } else {
      encoded += L'%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 15];
    }
  }
  return encoded;
}

std::wstring WithQuery(std::wstring_view base, const std::wstring& query) {
  std::wstring url(base);
  return url + (url.find(L'?') == std::wstring::npos ? L"?" : L"&") + query;
}

// The redirect the simulated browser opens by itself: a code or the configured OAuth error, the
// state as it came (the handler reads it raw), and the configured issuer.
std::wstring OwnRedirect(const TokenRequest& request, const BrowserSettings& settings) {
  std::wstring query;
  if (settings.error) {
    query = L"error=" + QueryValue(*settings.error);
    if (settings.errorDescription) query += L"&error_description=" + QueryValue(*settings.errorDescription);
  } else {
    query = L"code=" + RandomCode();
  }
  query += L"&state=" + std::wstring(request.state);
  if (settings.issuer) query += L"&iss=" + QueryValue(*settings.issuer);
  return WithQuery(request.redirectUri, query);
}

// What a browser does with the authorization request: asks the server, whose answer is a redirect
// to the redirect URI carrying a code or an OAuth error.
std::wstring AskAuthorizationServer(const TokenRequest& request, const std::wstring& endpoint,
                                    std::string& report) {
  const std::wstring url =
      WithQuery(endpoint, L"response_type=code&client_id=" + QueryValue(request.clientId) +
                              L"&redirect_uri=" + QueryValue(request.redirectUri) + L"&scope=" +
                              QueryValue(request.scopes) + L"&state=" + QueryValue(request.state) +
                              L"&code_challenge=" + QueryValue(request.codeChallenge) +
                              L"&code_challenge_method=S256");
  report += ",\"authorization\":{\"url\":" + JsonStringFromWide(url);
  const HttpRedirect answer = GetWithoutFollowing(url);
  report += ",\"status\":" + std::to_string(answer.status) +
            ",\"location\":" + JsonStringFromWide(answer.location) + "}";
  if (answer.status < 300 || answer.status > 399 || answer.location.empty()) {
    throw BrowserError("the authorization server answered " + std::to_string(answer.status) +
                       " without a redirect");
  }
  if (answer.location.rfind(request.redirectUri, 0) != 0) {
    throw BrowserError("the authorization server redirected elsewhere than the redirect URI");
  }
  return answer.location;
}

// A browser serializes the URL before it hands it to the system: a double quote, a space, "<", ">"
// and control characters are percent-encoded (the query's encode set), so nothing in the URL can end
// the quoted "%1" of the open command and add arguments to it.
std::wstring AsBrowserHandsItOver(const std::wstring& url) {
  std::wstring serialized;
  for (const wchar_t c : url) {
    if (c == L'"' || c == L' ' || c == L'<' || c == L'>' || c < 0x20 || c == 0x7f) {
      wchar_t escaped[4];
      std::swprintf(escaped, 4, L"%%%02X", static_cast<unsigned>(c));
      serialized += escaped;
    } else {
      serialized += c;
    }
  }
  return serialized;
}

}  // namespace

std::string OpenRedirectLikeBrowser(const TokenRequest& request, const BrowserSettings& settings) {
  const std::wstring uri(request.redirectUri);
  std::string report = "{";
  try {
    const std::wstring url = AsBrowserHandsItOver(
        settings.authorizationEndpoint
            ? AskAuthorizationServer(request, *settings.authorizationEndpoint, report)
            : OwnRedirect(request, settings));
    report += std::string(report.size() > 1 ? "," : "") + "\"url\":" + JsonStringFromWide(url);
    size_t colon = uri.find(L':');
    if (colon == std::wstring::npos || colon == 0) {
      throw BrowserError("redirectUri has no scheme");
    }
    std::wstring command = RegisteredOpenCommand(uri.substr(0, colon));
    report += ",\"command\":" + JsonStringFromWide(command);
    for (size_t at = command.find(L"%1"); at != std::wstring::npos;
         at = command.find(L"%1", at + url.size())) {
      command.replace(at, 2, url);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
      throw BrowserError(CallFailed("CreateProcessW", GetLastError()));
    }
    ScopedHandle processHandle(process.hProcess);
    ScopedHandle threadHandle(process.hThread);
    report += ",\"pid\":" + std::to_string(process.dwProcessId);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "OrloApi simulator: browser: %s\n", error.what());
    report += std::string(report.size() > 1 ? "," : "") + "\"error\":" + JsonStringFromUtf8(error.what());
  }
  return report + "}";
}

}  // namespace fennor::standins::orloapi
