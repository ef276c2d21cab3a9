// Names of the client library's error codes, and the messages the addon throws when a client call
// fails.
#pragma once

#include <cstdint>
#include <string>

namespace Kestrine {

// The symbolic name of a client error code; "Unknown error code" for every code not in the client's
// table. Static text, never null.
const char* ErrorCodeToString(int32_t code);

// What the `code` property of a failed client call's error holds: the code's name, or, for a code
// the client's table does not list, kUnlistedStatusCode (the number is in `status` either way). The
// message's "Unknown error code" would be one value for every unlisted code and reads like a
// sentence, not like a name to compare with.
constexpr const char kUnlistedStatusCode[] = "ERR_ORLOAPI_UNKNOWN_STATUS";
const char* ClientErrorCode(int32_t code);

// The message for a failed client call: the call site's prefix (ending in a space) followed by the
// code's name, and nothing else: script code matches on these texts.
std::string ClientErrorMessage(const char* prefix, int32_t code);

}  // namespace Kestrine
