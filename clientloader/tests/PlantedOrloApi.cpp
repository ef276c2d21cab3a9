// A stranger's OrloApi.dll: the nine functions with the client's names and signatures, answering
// every call with success and a discovery URL of its own. It stands for the stray copy in a
// Downloads folder or on PATH that a load must never bind to in place of the named client, and
// for the same file built for another processor. It imports nothing beyond the system's.
#define ORLOAPI_BUILDING_LIBRARY
#include <cstdint>
#include <cwchar>

#include "addon/OrloApiClient.h"

namespace {

const wchar_t kPlantedUrl[] = L"https://planted.example/not-the-named-client";
int handleTarget = 0;

}  // namespace

extern "C" {

OrloApiHandle OrloApi_InitializeApi(void*) {
  return reinterpret_cast<OrloApiHandle>(&handleTarget);
}
int32_t OrloApi_SetLogger(OrloApiHandle, OrloApiLogCallback) { return 0; }
int32_t OrloApi_IsInstalled(OrloApiHandle, uint8_t* installed) {
  *installed = 1;
  return 0;
}
int32_t OrloApi_IsRunning(OrloApiHandle, uint8_t* running) {
  *running = 1;
  return 0;
}
int32_t OrloApi_IsUserSessionActive(OrloApiHandle, uint8_t* active) {
  *active = 1;
  return 0;
}
int32_t OrloApi_GetWendraUrl(OrloApiHandle, const wchar_t*, wchar_t* buffer, uint32_t* size) {
  if (*size <= wcslen(kPlantedUrl)) return -110;
  wcscpy(buffer, kPlantedUrl);
  return 0;
}
int32_t OrloApi_InitiateTokenRequest(OrloApiHandle, const wchar_t*, const wchar_t*, const wchar_t*,
                                     const wchar_t*, const wchar_t*) {
  return 0;
}
int32_t OrloApi_ShowSnoozableLoginWindow(OrloApiHandle, int32_t) { return 0; }
int32_t OrloApi_FreeApi(OrloApiHandle) { return 0; }

}  // extern "C"
