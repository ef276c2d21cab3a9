#include "HostNodeApi.h"

#include <windows.h>

namespace fennor::clientloader {
namespace {

HostNodeApi Bind() {
  HostNodeApi api;
  // No reference taken: the host executable lives as long as the process.
  const HMODULE host = GetModuleHandleW(nullptr);
#define FENNOR_BIND_SLOT(name)                                                                  \
  api.name = reinterpret_cast<decltype(api.name)>(                                              \
      reinterpret_cast<void*>(GetProcAddress(host, #name)));                                    \
  if (api.name == nullptr && api.missing == nullptr) api.missing = #name;
  FENNOR_HOST_NODE_API(FENNOR_BIND_SLOT)
#undef FENNOR_BIND_SLOT
  return api;
}

}  // namespace

const HostNodeApi& Host() {
  static const HostNodeApi api = Bind();
  return api;
}

}  // namespace fennor::clientloader
