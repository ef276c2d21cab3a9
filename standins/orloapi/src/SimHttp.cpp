/*
 * Performs one GET with WinHTTP and reports the status and the Location header without following
 * the redirect. WinHttpCrackUrl splits the URL, then the session, connection and request handles
 * are opened in that order. Each handle is owned by an Internet object that closes it at scope
 * exit, so the handles close in reverse order even when a later step throws. Any failed WinHTTP
 * call throws std::runtime_error, either through Check or through the Internet constructor.
 */
#include "SimHttp.h"

#include <windows.h>
#include <winhttp.h>

#include <stdexcept>
#include <string>

#include "common/Win32Error.h"

namespace fennor::standins::orloapi {
namespace {

// Owns one WinHTTP handle.
class Internet {
 public:
  // Throws on a null handle, reading GetLastError right after the call that produced it, so the
  // destructor only closes handles that were opened.
  explicit Internet(HINTERNET handle, const char* call) : handle_(handle) {
    if (handle_ == nullptr) throw std::runtime_error(fennor::CallFailed(call, GetLastError()));
  }
  // Copying is deleted because a copy would close the same handle twice.
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  ~Internet() { WinHttpCloseHandle(handle_); }
  HINTERNET Get() const { return handle_; }

 private:
  HINTERNET handle_;
};

void Check(BOOL ok, const char* call) {
  if (!ok) throw std::runtime_error(fennor::CallFailed(call, GetLastError()));
}

}  // namespace

HttpRedirect GetWithoutFollowing(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // Non-zero lengths with null pointers make WinHttpCrackUrl point the fields into url instead of
  // copying them, so the pointers are valid only while url lives.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  Check(WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts), "WinHttpCrackUrl");
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  const std::wstring target = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                              std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);

  // WINHTTP_ACCESS_TYPE_NO_PROXY connects straight to the host and ignores the system proxy
  // settings.
  Internet session(WinHttpOpen(L"OrloApi simulator", WINHTTP_ACCESS_TYPE_NO_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0),
                   "WinHttpOpen");
  // A stand-in server that never answers must not hold the client call for ever.
  Check(WinHttpSetTimeouts(session.Get(), 5000, 5000, 10000, 10000), "WinHttpSetTimeouts");
  Internet connection(WinHttpConnect(session.Get(), host.c_str(), parts.nPort, 0),
                      "WinHttpConnect");
  // Marks the request secure for https and plain otherwise; nPort holds the URL's port or the
  // scheme's default.
  Internet request(
      WinHttpOpenRequest(connection.Get(), L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES,
                         parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0),
      "WinHttpOpenRequest");
  // Redirects are disabled so that the 3xx answer itself, with its Location, is what comes back.
  DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
  Check(WinHttpSetOption(request.Get(), WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects,
                         sizeof noRedirects),
        "WinHttpSetOption");
  Check(WinHttpSendRequest(request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                           0, 0, 0),
        "WinHttpSendRequest");
  Check(WinHttpReceiveResponse(request.Get(), nullptr), "WinHttpReceiveResponse");

  HttpRedirect answer;
  DWORD status = 0, size = sizeof status;
  // WINHTTP_QUERY_FLAG_NUMBER returns the status as a DWORD instead of text.
  Check(WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX),
        "WinHttpQueryHeaders");
  answer.status = status;
  size = 0;
  // A probe call with no buffer; when a Location exists it fails with ERROR_INSUFFICIENT_BUFFER
  // and sets size in bytes, and any other outcome leaves location empty.
  WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, nullptr,
                      &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && size > 0) {
    // size is in bytes; the extra unit makes room for the terminating NUL, and the resize after
    // the real read drops it, since size then excludes it.
    std::wstring location(size / sizeof(wchar_t) + 1, L'\0');
    Check(WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                              location.data(), &size, WINHTTP_NO_HEADER_INDEX),
          "WinHttpQueryHeaders");
    location.resize(size / sizeof(wchar_t));
    answer.location = location;
  }
  return answer;
}

}  // namespace fennor::standins::orloapi
