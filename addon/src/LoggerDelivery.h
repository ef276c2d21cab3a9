// Handing lines to the script logger, on the logger's script thread, with containment.
#pragma once

#include <napi.h>

#include <string_view>

#include "LineQueue.h"

namespace Kestrine {

// For each line: reads the logger's `member` afresh and, unless it is undefined (the line is then
// dropped), calls it with `this` undefined and exactly two strings, the category (UTF-8) and the
// message (UTF-16 as the client library sent it, made into a script string directly).
//
// Nothing escapes into the caller, which may be the client library, and no exception is left
// pending: a message that is not well-formed UTF-16 (RangeError "bad conversion"), a member that
// throws while read, one that is not a function (TypeError "The logger's <member> is not a
// function") and a function that throws are handed to process.emitWarning in the logger's
// environment instead, and the line is dropped.

// One line from the calling thread (`message` zero-terminated, null for the empty text).
void DeliverLine(napi_env env, const Napi::ObjectReference& logger, const char* member,
                 std::string_view category, const wchar_t* message) noexcept;

// The lines of a batch, in order.
void DeliverBatch(napi_env env, const Napi::ObjectReference& logger,
                  const LineQueue::Batch& batch) noexcept;

}  // namespace Kestrine
