// The Node-API functions this module calls, bound at run time to the executable that hosts the
// process (node.exe, or an application that embeds Node and exports Node-API). Importing them would
// tie the module to one executable's name, or to HostShim.dll, a DLL of the package that a load
// could find in the wrong place: this module imports system DLLs only.
#pragma once

#include <node_api.h>

namespace fennor::clientloader {

#define FENNOR_HOST_NODE_API(X)                                                              \
  X(napi_get_cb_info)                                                                        \
  X(napi_typeof)                                                                             \
  X(napi_get_value_string_utf8)                                                              \
  X(napi_get_value_string_utf16)                                                             \
  X(napi_create_string_utf8)                                                                 \
  X(napi_create_string_utf16)                                                                \
  X(napi_create_uint32)                                                                      \
  X(napi_create_object)                                                                      \
  X(napi_create_array_with_length)                                                           \
  X(napi_set_element)                                                                        \
  X(napi_set_named_property)                                                                 \
  X(napi_get_boolean)                                                                        \
  X(napi_get_null)                                                                           \
  X(napi_create_function)                                                                    \
  X(napi_throw_error)                                                                        \
  X(napi_throw_type_error)                                                                   \
  X(napi_is_exception_pending)

struct HostNodeApi {
#define FENNOR_DECLARE_SLOT(name) decltype(&::name) name = nullptr;
  FENNOR_HOST_NODE_API(FENNOR_DECLARE_SLOT)
#undef FENNOR_DECLARE_SLOT
  // The first function the host lacks; null when it has them all.
  const char* missing = nullptr;
};

// Bound once per process; every environment shares the result.
const HostNodeApi& Host();

}  // namespace fennor::clientloader
