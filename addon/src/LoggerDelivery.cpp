#include "LoggerDelivery.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "ClientLineScan.h"

namespace Kestrine {
namespace {

// A batch opens a new handle scope after this many lines, so the handles of a long batch do not
// pile up until its end.
constexpr size_t kLinesPerScope = 32;
// A message of up to this many Latin-1 units is narrowed on the stack and made from bytes.
constexpr size_t kNarrowOnStack = 512;

struct Message {
  const char* latin1 = nullptr;      // one byte per unit, or
  const char16_t* utf16 = nullptr;   // the units as the client sent them
  size_t length = 0;
  bool wellFormed = true;
};

void ClearPendingException(napi_env env) {
  napi_value ignored;
  napi_get_and_clear_last_exception(env, &ignored);
}

// The environment runs no more script: a Worker being terminated, or torn down while lines were
// queued for it (the host may still run the drain then). Every further call would fail the same
// way, and there is no one to report it to.
struct EnvironmentStopping {};

// A failed call becomes the script error it left pending, or the host's error for it.
void Check(napi_env env, napi_status status) {
  if (status == napi_ok) return;
  if (status == napi_cannot_run_js) throw EnvironmentStopping{};
  if (status == napi_pending_exception) {
    // Refused before anything ran, with nothing pending: the host will not call into script.
    bool pending = true;
    if (napi_is_exception_pending(env, &pending) == napi_ok && !pending) {
      throw EnvironmentStopping{};
    }
  }
  throw Napi::Error::New(env);
}

// Shows on standard error by default and reaches process.on('warning') listeners; either way the
// script method that made the client call carries on. A thrown value that is not an Error becomes
// one with its text.
void ReportContained(napi_env env, const Napi::Error& error) noexcept {
  try {
    Napi::Env scriptEnv(env);
    Napi::Value warning = error.Value();
    bool isError = false;
    napi_is_error(env, warning, &isError);
    if (!isError) {
      warning = Napi::Error::New(scriptEnv, warning.ToString().Utf8Value()).Value();
    }
    Napi::Object process = scriptEnv.Global().Get("process").As<Napi::Object>();
    Napi::Value emitWarning = process.Get("emitWarning");
    if (emitWarning.IsFunction()) emitWarning.As<Napi::Function>().Call(process, {warning});
  } catch (...) {
    ClearPendingException(env);
  }
}

// A category as a script string. An ASCII one (the client's is) is made from its bytes directly:
// the same string as from UTF-8, without the decoding.
napi_status CreateCategory(napi_env env, std::string_view category, napi_value* result) {
  for (char byte : category) {
    if (static_cast<unsigned char>(byte) >= 0x80) {
      return napi_create_string_utf8(env, category.data(), category.size(), result);
    }
  }
  return napi_create_string_latin1(env, category.data(), category.size(), result);
}

// What the lines delivered inside one handle scope share: the logger, `undefined`, the category's
// string and (in a batch) the members' names, each made once, values a script cannot tell apart
// from new ones. The member itself is read for every line.
class ScopeValues {
 public:
  ScopeValues(napi_env env, napi_ref logger, bool reuseKeys)
      : env_(env), logger_(logger), reuseKeys_(reuseKeys) {}

  // Hands one line to the logger; failures are thrown.
  [[gnu::always_inline]] void Deliver(const char* member, std::string_view category,
                                      const Message& message) {
    // The standard converter's rule, checked before anything of the logger is touched.
    if (!message.wellFormed) throw Napi::RangeError::New(env_, "bad conversion");
    if (!loggerValue_) {
      Check(env_, napi_get_reference_value(env_, logger_, &loggerValue_));
      Check(env_, napi_get_undefined(env_, &undefined_));
    }
    napi_value function;
    if (reuseKeys_) {
      Check(env_, napi_get_property(env_, loggerValue_, Key(member), &function));
    } else {
      Check(env_, napi_get_named_property(env_, loggerValue_, member, &function));
    }
    // The member's type is asked for only when something fails: the host's call refuses anything
    // but a function before it runs anything, and a call fewer per line is a good part of what a
    // line costs beyond the call itself. An undefined member still drops the line without a call
    // and without an error; strings made for it in vain are never seen.
    napi_value args[2], result;
    napi_status status = Category(category, &args[0]);
    if (status == napi_ok) {
      status = message.latin1
                   ? napi_create_string_latin1(env_, message.latin1, message.length, &args[1])
                   : napi_create_string_utf16(env_, message.utf16, message.length, &args[1]);
    }
    if (status == napi_ok) {
      status = napi_call_function(env_, undefined_, function, 2, args, &result);
      if (status == napi_ok) return;
    }
    NotDelivered(member, function, status);
  }

 private:
  // Why a line was not delivered: its member is undefined (then without an error, as if nothing
  // had been made for it), not a function, or making a string or the call failed.
  [[gnu::noinline]] void NotDelivered(const char* member, napi_value function,
                                      napi_status status) {
    try {
      Check(env_, status);  // takes the host's account of the failure before anything else
    } catch (...) {
      napi_valuetype type;
      if (napi_typeof(env_, function, &type) != napi_ok || type == napi_function) throw;
      if (type == napi_undefined) return;
      throw Napi::TypeError::New(env_,
                                 std::string("The logger's ") + member + " is not a function");
    }
  }

  // Lines of a batch that share a category share its bytes, so the address tells them.
  napi_status Category(std::string_view category, napi_value* result) {
    if (!category_ || category.data() != categoryText_.data() ||
        category.size() != categoryText_.size()) {
      const napi_status status = CreateCategory(env_, category, &category_);
      if (status != napi_ok) {
        category_ = nullptr;
        return status;
      }
      categoryText_ = category;
    }
    *result = category_;
    return napi_ok;
  }

  // The members are the four texts of LoggerMemberFor, told apart by address.
  napi_value Key(const char* member) {
    for (Named& key : keys_) {
      if (key.member == member) return key.value;
      if (!key.member) {
        Check(env_, napi_create_string_utf8(env_, member, NAPI_AUTO_LENGTH, &key.value));
        key.member = member;
        return key.value;
      }
    }
    napi_value value;  // a fifth member: not cached
    Check(env_, napi_create_string_utf8(env_, member, NAPI_AUTO_LENGTH, &value));
    return value;
  }

  struct Named {
    const char* member = nullptr;
    napi_value value = nullptr;
  };

  napi_env env_;
  napi_ref logger_;
  const bool reuseKeys_;
  napi_value loggerValue_ = nullptr;
  napi_value undefined_ = nullptr;
  napi_value category_ = nullptr;
  std::string_view categoryText_;
  Named keys_[4];
};

// One line with containment. False when the environment runs no more script.
[[gnu::always_inline]] inline bool DeliverContained(napi_env env, ScopeValues& values,
                                                    const char* member, std::string_view category,
                                                    const Message& message) noexcept {
  try {
    values.Deliver(member, category, message);
  } catch (const EnvironmentStopping&) {
    ClearPendingException(env);
    return false;
  } catch (const Napi::Error& error) {
    ReportContained(env, error);
  } catch (...) {
    // Out of memory while making the error's text: the line is lost, the caller carries on.
    ClearPendingException(env);
  }
  return true;
}

}  // namespace

void DeliverLine(napi_env env, const Napi::ObjectReference& logger, const char* member,
                 std::string_view category, const wchar_t* message) noexcept {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "the client library's text is UTF-16");
  const char16_t* units = message ? reinterpret_cast<const char16_t*>(message) : u"";
  const ClientLineFacts facts = ScanClientLine(units);
  Message text;
  text.length = facts.length;
  text.wellFormed = facts.wellFormed;
  char narrowed[kNarrowOnStack];
  if (facts.latin1 && facts.length <= kNarrowOnStack) {
    NarrowLatin1(units, facts.length, narrowed);
    text.latin1 = narrowed;
  } else {
    text.utf16 = units;
  }
  napi_handle_scope scope;
  if (napi_open_handle_scope(env, &scope) != napi_ok) return;
  ScopeValues values(env, logger, false);
  DeliverContained(env, values, member, category, text);
  napi_close_handle_scope(env, scope);
}

void DeliverBatch(napi_env env, const Napi::ObjectReference& logger,
                  const LineQueue::Batch& batch) noexcept {
  const auto& lines = batch.Lines();
  for (size_t first = 0; first < lines.size(); first += kLinesPerScope) {
    napi_handle_scope scope;
    if (napi_open_handle_scope(env, &scope) != napi_ok) return;
    ScopeValues values(env, logger, true);
    bool running = true;
    const size_t end = std::min(lines.size(), first + kLinesPerScope);
    for (size_t i = first; i < end && running; ++i) {
      const LineQueue::Line& line = lines[i];
      Message text;
      text.length = line.length;
      text.wellFormed = line.wellFormed;
      if (line.latin1) {
        text.latin1 = batch.Latin1(line);
      } else {
        text.utf16 = batch.Utf16(line);
      }
      running = DeliverContained(env, values, line.member, batch.Category(line), text);
    }
    napi_close_handle_scope(env, scope);
    if (!running) return;  // the rest go with the batch
  }
}

}  // namespace Kestrine
