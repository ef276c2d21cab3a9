// orloclient-loader.node: the package's loader asks it, before the addon loads, to map the client's
// DLLs by full path and to record the process's one client; afterwards it says which files are
// mapped. Answers are plain objects: the messages script sees are made by the package, in one place.
#include <node_api.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ClientMapping.h"
#include "HostNodeApi.h"

namespace fennor::clientloader {
namespace {

// A bad argument from script: a TypeError.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A Node-API call failed; the host has usually set an exception already.
class NodeApiFailure : public std::exception {};

// Turns any status but napi_ok into NodeApiFailure, which Guarded converts into at most one script
// exception.
void Check(napi_status status) {
  if (status != napi_ok) throw NodeApiFailure();
}

// A path as the module table holds it may carry the "\\?\" prefix of the call that mapped it.
std::wstring DisplayPath(const std::wstring& path) {
  // The UNC form must be tested first, because it also starts with "\\?\". It drops the
  // 8-character prefix and restores "\\": "\\?\UNC\srv\share" becomes "\\srv\share". The plain
  // form just drops 4 characters.
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

// Reads up to three arguments of a callback. An argument that was not passed reads as undefined,
// so a required string left out fails as a TypeError that names it.
class Arguments {
 public:
  Arguments(napi_env env, napi_callback_info info) : env_(env) {
    size_t count = kMax;
    Check(Host().napi_get_cb_info(env, info, &count, values_, nullptr, nullptr));
    // napi_get_cb_info reports how many arguments were passed, which may exceed the buffer; only
    // the first kMax were stored.
    count_ = count < kMax ? count : kMax;
  }

  std::string Utf8(size_t index, const char* name) const {
    const napi_value value = StringAt(index, name);
    size_t length = 0;
    // Called without a buffer, it reports only the length in bytes, without the terminator. The
    // second call gets one more byte, because the call writes a NUL and truncates to fit.
    Check(Host().napi_get_value_string_utf8(env_, value, nullptr, 0, &length));
    std::string text(length + 1, '\0');
    Check(Host().napi_get_value_string_utf8(env_, value, text.data(), text.size(), &length));
    // Drops the NUL slot, so the string holds exactly the copied bytes.
    text.resize(length);
    return text;
  }

  std::wstring Wide(size_t index, const char* name) const {
    const napi_value value = StringAt(index, name);
    size_t length = 0;
    Check(Host().napi_get_value_string_utf16(env_, value, nullptr, 0, &length));
    std::u16string text(length + 1, u'\0');
    Check(Host().napi_get_value_string_utf16(env_, value, text.data(), text.size(), &length));
    // Widens each code unit. Both types are 16 bits on Windows, so the UTF-16 text passes through
    // unchanged.
    return std::wstring(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
  }

  std::optional<std::string> OptionalUtf8(size_t index, const char* name) const {
    // Only null maps to nullopt; undefined or an argument that was not passed still goes through
    // the string check and throws.
    if (IsNull(index)) return std::nullopt;
    return Utf8(index, name);
  }
  std::optional<std::wstring> OptionalWide(size_t index, const char* name) const {
    if (IsNull(index)) return std::nullopt;
    return Wide(index, name);
  }

 private:
  static constexpr size_t kMax = 3;

  // Indexes at or past the passed count read as undefined instead of reading unset slots.
  napi_valuetype TypeAt(size_t index) const {
    if (index >= count_) return napi_undefined;
    napi_valuetype type = napi_undefined;
    Check(Host().napi_typeof(env_, values_[index], &type));
    return type;
  }
  bool IsNull(size_t index) const { return TypeAt(index) == napi_null; }
  napi_value StringAt(size_t index, const char* name) const {
    if (TypeAt(index) != napi_string) throw ArgumentError(std::string(name) + " must be a string");
    return values_[index];
  }

  napi_env env_;
  napi_value values_[kMax] = {};
  size_t count_ = 0;
};

napi_value Text(napi_env env, const std::wstring& text) {
  napi_value value = nullptr;
  // wchar_t holds UTF-16 on Windows, so the wide text is handed over as char16_t without
  // conversion.
  Check(Host().napi_create_string_utf16(env, reinterpret_cast<const char16_t*>(text.data()),
                                        text.size(), &value));
  return value;
}
napi_value Text(napi_env env, const std::string& text) {
  napi_value value = nullptr;
  Check(Host().napi_create_string_utf8(env, text.data(), text.size(), &value));
  return value;
}

napi_value Paths(napi_env env, const std::vector<std::wstring>& paths) {
  napi_value array = nullptr;
  Check(Host().napi_create_array_with_length(env, paths.size(), &array));
  for (size_t i = 0; i < paths.size(); ++i) {
    Check(Host().napi_set_element(env, array, static_cast<uint32_t>(i), Text(env, DisplayPath(paths[i]))));
  }
  return array;
}

void Set(napi_env env, napi_value object, const char* name, napi_value value) {
  Check(Host().napi_set_named_property(env, object, name, value));
}

// Gives the status text set on the answer; "unknown" is reached only for a value outside the enum.
const char* StatusName(ClaimStatus status) {
  switch (status) {
    case ClaimStatus::kClaimed: return "claimed";
    case ClaimStatus::kAlreadyHeld: return "already-held";
    case ClaimStatus::kOtherClient: return "other-client";
    case ClaimStatus::kConflict: return "conflict";
    case ClaimStatus::kMapFailed: return "map-failed";
    case ClaimStatus::kBadFolder: return "bad-folder";
  }
  return "unknown";
}

// Runs a callback's body; a C++ exception becomes the script exception, thrown once.
template <typename Body>
napi_value Guarded(napi_env env, Body&& body) {
  // Every handler below throws at most one script exception and then falls through to return
  // nullptr.
  try {
    return body();
  } catch (const ArgumentError& error) {
    Host().napi_throw_type_error(env, nullptr, error.what());
  } catch (const NodeApiFailure&) {
    // For a Node-API failure, the host's pending exception is kept. A generic error is thrown only
    // when none is pending or the check itself fails.
    bool pending = false;
    if (Host().napi_is_exception_pending(env, &pending) != napi_ok || !pending) {
      Host().napi_throw_error(env, nullptr, "orloclient-loader: a Node-API call failed");
    }
  } catch (const std::exception& error) {
    Host().napi_throw_error(env, nullptr, error.what());
  } catch (...) {
    Host().napi_throw_error(env, nullptr, "orloclient-loader: unexpected failure");
  }
  return nullptr;
}

// claimClient(key: string | null, via: string, folder: string | null) -> {status, ...}
napi_value ClaimClientCallback(napi_env env, napi_callback_info info) {
  // Arguments are read and checked before ClaimClient runs, so a bad argument throws without
  // touching the claim.
  return Guarded(env, [&] {
    const Arguments args(env, info);
    const std::optional<std::string> key = args.OptionalUtf8(0, "key");
    const std::string via = args.Utf8(1, "via");
    const std::optional<std::wstring> folder = args.OptionalWide(2, "folder");
    const ClaimResult result = ClaimClient(key, via, folder);

    napi_value answer = nullptr;
    Check(Host().napi_create_object(env, &answer));
    Set(env, answer, "status", Text(env, std::string(StatusName(result.status))));
    // Optional fields are set only when they are non-empty, which follows the statuses that fill
    // them.
    if (!result.via.empty()) Set(env, answer, "via", Text(env, result.via));
    if (!result.name.empty()) Set(env, answer, "name", Text(env, result.name));
    if (!result.file.empty()) Set(env, answer, "file", Text(env, DisplayPath(result.file)));
    // Only these two statuses carry a system error code, and for a relative folder the code may be
    // 0.
    if (result.status == ClaimStatus::kMapFailed || result.status == ClaimStatus::kBadFolder) {
      napi_value code = nullptr;
      Check(Host().napi_create_uint32(env, result.error, &code));
      Set(env, answer, "error", code);
      // SystemMessage may be empty when the system has no text for the code.
      Set(env, answer, "systemMessage", Text(env, SystemMessage(result.error)));
    }
    // files is set for every status: an empty array when nothing is mapped.
    Set(env, answer, "files", Paths(env, result.files));
    return answer;
  });
}

// releaseClaim(key: string | null, addonPath: string) -> boolean
napi_value ReleaseClaimCallback(napi_env env, napi_callback_info info) {
  return Guarded(env, [&] {
    const Arguments args(env, info);
    const std::optional<std::string> key = args.OptionalUtf8(0, "key");
    const std::wstring addonPath = args.Wide(1, "addonPath");
    napi_value released = nullptr;
    // ReleaseClaim gives false when this key does not hold the claim or the addon's file is still
    // loaded.
    Check(Host().napi_get_boolean(env, ReleaseClaim(key, addonPath), &released));
    return released;
  });
}

// modulesNamed(name: string) -> string[]: every module of the process mapped under that name.
napi_value ModulesNamedCallback(napi_env env, napi_callback_info info) {
  return Guarded(env, [&] {
    const Arguments args(env, info);
    return Paths(env, LoadedModulesNamed(args.Wide(0, "name")));
  });
}

// mappedElsewhere(folder: string) -> {name, file} | null: after the addon has loaded, a client DLL
// of the folder's names that is not the folder's own file.
napi_value MappedElsewhereCallback(napi_env env, napi_callback_info info) {
  return Guarded(env, [&] {
    const Arguments args(env, info);
    // MappedElsewhere throws runtime_error when the folder has no full path, and Guarded turns
    // that into an Error.
    const std::optional<MappedFile> other = MappedElsewhere(args.Wide(0, "folder"));
    napi_value answer = nullptr;
    if (!other) {
      // Gives null, not an empty object, when every module of both names is the folder's own file.
      Check(Host().napi_get_null(env, &answer));
      return answer;
    }
    Check(Host().napi_create_object(env, &answer));
    Set(env, answer, "name", Text(env, other->name));
    Set(env, answer, "file", Text(env, DisplayPath(other->file)));
    return answer;
  });
}

// Binds the host functions before anything else, because every later call goes through Host(). A
// missing function is therefore reported here, before any export exists.
napi_value Init(napi_env env, napi_value exports) {
  const HostNodeApi& host = Host();
  if (host.missing != nullptr) {
    // Without its throw either, there is nothing to report with: the exports stay empty.
    if (host.napi_throw_error != nullptr) {
      const std::string message = std::string("orloclient-loader: the host executable does not "
                                              "export the Node-API function ") + host.missing;
      host.napi_throw_error(env, nullptr, message.c_str());
    }
    return nullptr;
  }
  // With every function bound, a failure while creating an export becomes a script exception
  // through Guarded.
  return Guarded(env, [&] {
    const struct {
      const char* name;
      napi_callback callback;
    } functions[] = {{"claimClient", ClaimClientCallback},
                     {"releaseClaim", ReleaseClaimCallback},
                     {"mappedElsewhere", MappedElsewhereCallback},
                     {"modulesNamed", ModulesNamedCallback}};
    for (const auto& function : functions) {
      napi_value value = nullptr;
      // NAPI_AUTO_LENGTH makes the host read the name up to its NUL.
      Check(host.napi_create_function(env, function.name, NAPI_AUTO_LENGTH, function.callback,
                                      nullptr, &value));
      Set(env, exports, function.name, value);
    }
    return exports;
  });
}

}  // namespace
}  // namespace fennor::clientloader

// The entry point that receives env and exports. Init returns the exports, or nullptr after a
// failure.
NAPI_MODULE_INIT() { return fennor::clientloader::Init(env, exports); }
