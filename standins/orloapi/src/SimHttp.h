// The one HTTP exchange of the simulated browser: a GET whose redirect is read, not followed.
#pragma once

#include <string>

namespace fennor::standins::orloapi {

struct HttpRedirect {
  unsigned status = 0;
  std::wstring location;  // empty when the answer carried none
};

// GETs the http:// or https:// URL without following redirects. Throws std::runtime_error naming
// the failed WinHTTP call.
HttpRedirect GetWithoutFollowing(const std::wstring& url);

}  // namespace fennor::standins::orloapi
