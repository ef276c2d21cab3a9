// The simulated browser: after a started token request, opens the redirect URL the way a browser
// hands a custom-scheme URL to Windows, by starting the open command registered for its scheme.
// The redirect carries a code, or the OAuth error the configuration names; or the browser asks an
// authorization server first and follows the redirect it answers with.
#pragma once

#include <string>
#include <string_view>

#include "SimConfig.h"

namespace fennor::standins::orloapi {

// What the client was asked for: the five strings of OrloApi_InitiateTokenRequest.
struct TokenRequest {
  std::wstring_view clientId;
  std::wstring_view scopes;
  std::wstring_view redirectUri;
  std::wstring_view codeChallenge;
  std::wstring_view state;
};

// Returns a JSON object for the call log: the URL and command line, the authorization server's
// answer when one was asked, and the process id or the failure.
std::string OpenRedirectLikeBrowser(const TokenRequest& request, const BrowserSettings& settings);

}  // namespace fennor::standins::orloapi
