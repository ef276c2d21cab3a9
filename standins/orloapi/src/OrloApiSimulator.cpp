// The client simulator: OrloApi.dll's nine functions, driven by the configuration file and recorded
// in the call log (see README.md in this folder for the contract).
#define ORLOAPI_BUILDING_LIBRARY
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "addon/OrloApiClient.h"
#include "SimBrowser.h"
#include "SimConfig.h"
#include "SimLog.h"
#include "SimText.h"

namespace fennor::standins::orloapi {
namespace {

constexpr int32_t kUnhandledException = -103;  // the configuration could not be used
constexpr int32_t kNotFound = -104;            // unknown discovery key
constexpr int32_t kInvalidArgument = -110;     // unknown handle, null pointer, buffer too small

constexpr wchar_t kAuthUrlKey[] = L"Varka.FederatedAuth.Url";

// The number is the client's identity in handles and in the call log. The callback is atomic
// because OrloApi_SetLogger can store it while another call reads it, and neither holds the
// table's lock.
struct Client {
  explicit Client(uint64_t number) : number(number) {}
  const uint64_t number;
  std::atomic<OrloApiLogCallback> callback{nullptr};
};

// Handles are numbers that are never reused, not addresses: a call with a released or made-up
// handle is recognised instead of reaching freed memory.
class ClientTable {
 public:
  // Numbers start at 1 and only grow, so no two clients ever share a number and 0 is never issued.
  // Callers get a shared_ptr, which keeps the client alive for the rest of their call even after
  // Remove.
  std::shared_ptr<Client> Create() {
    std::lock_guard<std::mutex> lock(mutex_);
    auto client = std::make_shared<Client>(++lastNumber_);
    clients_[client->number] = client;
    return client;
  }
  // A handle whose low four bits are not all zero maps to number 0, which Create never issues, so
  // the lookup fails. For example, 0x30 finds client 3, while 0x31 finds nothing.
  std::shared_ptr<Client> Find(OrloApiHandle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = clients_.find(NumberOf(handle));
    return found == clients_.end() ? nullptr : found->second;
  }
  // Only the table's reference is dropped here. Any shared_ptr already returned by Find keeps the
  // client valid until that call ends.
  void Remove(const Client& client) {
    std::lock_guard<std::mutex> lock(mutex_);
    clients_.erase(client.number);
  }

  // Shifting the number left by four leaves the low four bits clear, which is what NumberOf checks
  // for. Client 3 becomes handle 0x30.
  static OrloApiHandle HandleOf(const Client& client) {
    return reinterpret_cast<OrloApiHandle>(static_cast<uintptr_t>(client.number << 4));
  }

 private:
  static uint64_t NumberOf(OrloApiHandle handle) {
    uintptr_t bits = reinterpret_cast<uintptr_t>(handle);
    return (bits & 0xF) != 0 ? 0 : bits >> 4;
  }

  std::mutex mutex_;
  uint64_t lastNumber_ = 0;
  std::map<uint64_t, std::shared_ptr<Client>> clients_;
};

ClientTable& Clients() {
  static ClientTable* table = new ClientTable;  // Outlives every caller, even at process exit.
  return *table;
}

// Every API call runs this, so each call acts on whatever LoadConfig yields at that moment. A
// failure is printed and turned into nullopt, which callers answer with kUnhandledException.
std::optional<SimConfig> LoadConfigOrReport() {
  std::string problem;
  std::optional<SimConfig> config = LoadConfig(problem);
  if (!config) std::fprintf(stderr, "OrloApi simulator: configuration: %s\n", problem.c_str());
  return config;
}

// The callback is loaded once, so an OrloApi_SetLogger from another thread cannot switch loggers
// partway through one call. Nothing is sent while no logger is set.
void SendLogLines(const SimConfig& config, std::string_view function, const Client& client) {
  OrloApiLogCallback callback = client.callback.load();
  if (callback == nullptr) return;
  for (const LogLine& line : config.logs) {
    if (line.during != function) continue;
    // Only lines with several threads or several repeats get a suffix. For example, threads 2 and
    // repeat 3 send "text 0.0" through "text 1.2", while a plain line goes out exactly as
    // configured. A repeat of 0 sends nothing.
    const bool numbered = line.threads > 1 || line.repeat > 1;
    auto send = [&](int thread) {
      for (int copy = 0; copy < line.repeat; ++copy) {
        if (!numbered) {
          callback(line.level, line.text.c_str());
          continue;
        }
        const std::wstring text =
            line.text + L" " + std::to_wstring(thread) + L"." + std::to_wstring(copy);
        callback(line.level, text.c_str());
      }
    };
    // The senders are joined before returning, so every callback finishes before the API call
    // returns. When otherThread is false, threads is ignored and only copies numbered 0 are sent.
    if (line.otherThread) {
      std::vector<std::thread> senders;
      for (int thread = 0; thread < line.threads; ++thread) senders.emplace_back(send, thread);
      for (std::thread& sender : senders) sender.join();
    } else {
      send(0);
    }
  }
}

// The shared course of a call on a handle: the configured error wins over the body, and the log
// lines configured for the function are sent before it returns.
template <typename Body>
int32_t RunClientCall(std::string_view function, OrloApiHandle handle, CallRecord& record,
                      Body body) {
  // The order is fixed: an unusable configuration beats an unknown handle, and an unknown handle
  // beats the configured error. The body runs only when no error is configured for the function.
  // Log lines are sent whenever the client is known, even if the call fails.
  std::shared_ptr<Client> client = Clients().Find(handle);
  record.SetHandle(client ? std::optional<uint64_t>(client->number) : std::nullopt);
  int32_t code = 0;
  std::optional<SimConfig> config = LoadConfigOrReport();
  if (!config) {
    code = kUnhandledException;
  } else if (!client) {
    code = kInvalidArgument;
  } else {
    code = config->ErrorFor(function);
    if (code == 0) code = body(*config, *client, record);
    SendLogLines(*config, function, *client);
  }
  record.SetResult(std::to_string(code));
  // The record is written only after the result is set, so each call leaves one complete entry.
  record.Write();
  return code;
}

// A null pointer is logged as the JSON literal null, which keeps it distinct from an empty string.
std::string JsonOptionalWide(const wchar_t* text) {
  return text == nullptr ? "null" : JsonStringFromWide(text);
}

template <typename Read>
int32_t StatusQuery(const char* function, OrloApiHandle handle, uint8_t* answer, Read read) {
  CallRecord record(function);
  // The byte's value on entry shows whether the caller preset it.
  record.AddArg("preset", answer == nullptr ? std::string("null") : std::to_string(*answer));
  return RunClientCall(function, handle, record,
                       [&](const SimConfig& config, Client&, CallRecord&) {
                         // The null pointer is checked inside the body, so a configured error for
                         // the function is returned before this check is reached.
                         if (answer == nullptr) return kInvalidArgument;
                         *answer = read(config);
                         return 0;
                       });
}

}  // namespace
}  // namespace fennor::standins::orloapi

using namespace fennor::standins::orloapi;

extern "C" {

// Both an unusable configuration and initializeFails give a null handle with no error code. A
// result is recorded only when a client is created.
OrloApiHandle OrloApi_InitializeApi(void* reserved) {
  CallRecord record("OrloApi_InitializeApi");
  record.AddArg("reserved", std::to_string(reinterpret_cast<uintptr_t>(reserved)));
  OrloApiHandle handle = nullptr;
  std::optional<SimConfig> config = LoadConfigOrReport();
  if (config && !config->initializeFails) {
    std::shared_ptr<Client> client = Clients().Create();
    handle = ClientTable::HandleOf(*client);
    record.SetResult(std::to_string(client->number));
  }
  record.Write();
  return handle;
}

int32_t OrloApi_SetLogger(OrloApiHandle handle, OrloApiLogCallback callback) {
  CallRecord record("OrloApi_SetLogger");
  // Only whether a callback was given is logged, never its address.
  record.AddArg("callback", callback == nullptr ? "null" : "true");
  return RunClientCall("OrloApi_SetLogger", handle, record,
                       [&](const SimConfig&, Client& client, CallRecord&) {
                         // Storing null turns logging off. The body runs before SendLogLines, so
                         // this same call already sends its log lines through the new callback.
                         client.callback.store(callback);
                         return 0;
                       });
}

int32_t OrloApi_IsInstalled(OrloApiHandle handle, uint8_t* installed) {
  return StatusQuery("OrloApi_IsInstalled", handle, installed,
                     [](const SimConfig& config) { return config.installed; });
}

int32_t OrloApi_IsRunning(OrloApiHandle handle, uint8_t* running) {
  return StatusQuery("OrloApi_IsRunning", handle, running,
                     [](const SimConfig& config) { return config.running; });
}

int32_t OrloApi_IsUserSessionActive(OrloApiHandle handle, uint8_t* active) {
  return StatusQuery("OrloApi_IsUserSessionActive", handle, active,
                     [](const SimConfig& config) { return config.userSessionActive; });
}

int32_t OrloApi_GetWendraUrl(OrloApiHandle handle, const wchar_t* key, wchar_t* buffer,
                             uint32_t* size) {
  CallRecord record("OrloApi_GetWendraUrl");
  record.AddArg("key", JsonOptionalWide(key));
  record.AddArg("size", size == nullptr ? std::string("null") : std::to_string(*size));
  return RunClientCall("OrloApi_GetWendraUrl", handle, record,
                       [&](const SimConfig& config, Client&, CallRecord&) {
                         if (key == nullptr || buffer == nullptr || size == nullptr)
                           return kInvalidArgument;
                         if (std::wstring_view(key) != kAuthUrlKey) return kNotFound;
                         const std::wstring& url = config.authUrl;
                         // In this mode the URL is cut to *size units with no terminator, and the
                         // count copied is reported. For example, a 20-unit URL with *size 8
                         // copies 8 units, sets *size to 8 and returns 0.
                         if (config.authUrlUnterminated) {
                           size_t units = std::min<size_t>(url.size(), *size);
                           url.copy(buffer, units);
                           *size = static_cast<uint32_t>(units);
                           return 0;
                         }
                         // Too small a buffer gets nothing but the size it would need.
                         if (url.size() + 1 > *size) {
                           *size = static_cast<uint32_t>(url.size() + 1);
                           return kInvalidArgument;
                         }
                         url.copy(buffer, url.size());
                         buffer[url.size()] = L'\0';
                         *size = static_cast<uint32_t>(url.size() + 1);
                         return 0;
                       });
}

int32_t OrloApi_InitiateTokenRequest(OrloApiHandle handle, const wchar_t* clientId,
                                     const wchar_t* scopes, const wchar_t* redirectUri,
                                     const wchar_t* codeChallenge, const wchar_t* state) {
  CallRecord record("OrloApi_InitiateTokenRequest");
  record.AddArg("clientId", JsonOptionalWide(clientId));
  record.AddArg("scopes", JsonOptionalWide(scopes));
  record.AddArg("redirectUri", JsonOptionalWide(redirectUri));
  record.AddArg("codeChallenge", JsonOptionalWide(codeChallenge));
  record.AddArg("state", JsonOptionalWide(state));
  return RunClientCall("OrloApi_InitiateTokenRequest", handle, record,
                       [&](const SimConfig& config, Client&, CallRecord& record) {
                         if (!clientId || !scopes || !redirectUri || !codeChallenge || !state) {
                           return kInvalidArgument;
                         }
                         // OpenRedirectLikeBrowser catches its own failures and puts them in its
                         // report, so this call returns 0 whatever the browser outcome.
                         if (config.browser.enabled) {
                           record.AddMember(
                               "browser",
                               OpenRedirectLikeBrowser(
                                   {clientId, scopes, redirectUri, codeChallenge, state},
                                   config.browser));
                         }
                         return 0;
                       });
}

int32_t OrloApi_ShowSnoozableLoginWindow(OrloApiHandle handle, int32_t parentWindow) {
  CallRecord record("OrloApi_ShowSnoozableLoginWindow");
  record.AddArg("parent", std::to_string(parentWindow));
  // The parent value is only recorded; the call has no other effect.
  return RunClientCall("OrloApi_ShowSnoozableLoginWindow", handle, record,
                       [](const SimConfig&, Client&, CallRecord&) { return 0; });
}

int32_t OrloApi_FreeApi(OrloApiHandle handle) {
  CallRecord record("OrloApi_FreeApi");
  // Released even when the configuration makes the call report an error: the caller never
  // retries a release.
  std::shared_ptr<Client> client = Clients().Find(handle);
  // Removal comes before the configuration is loaded, so the handle is gone even when the call
  // reports an error. A second release of the same handle gets kInvalidArgument because numbers
  // are never reused.
  if (client) Clients().Remove(*client);
  record.SetHandle(client ? std::optional<uint64_t>(client->number) : std::nullopt);
  // An unknown handle keeps this code unless the configuration is unusable, which turns it into
  // kUnhandledException.
  int32_t code = kInvalidArgument;
  std::optional<SimConfig> config = LoadConfigOrReport();
  if (!config) {
    code = kUnhandledException;
  } else if (client) {
    code = config->ErrorFor("OrloApi_FreeApi");
    // The client was already removed from the table, but the local shared_ptr keeps it valid for
    // sending these lines.
    SendLogLines(*config, "OrloApi_FreeApi", *client);
  }
  record.SetResult(std::to_string(code));
  record.Write();
  return code;
}

}  // extern "C"
