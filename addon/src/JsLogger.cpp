#include "addon/JsLogger.h"

#include <string_view>

#include "LogFilter.h"
#include "LoggerDelivery.h"
#include "LoggerSettings.h"

namespace Kestrine {
namespace {

// The category of every client line. The filter recognises it by this address.
constexpr char kClientCategory[] = "orloapi";

std::string_view CategoryText(const char* category) {
  if (category == kClientCategory) {
    return std::string_view(kClientCategory, sizeof(kClientCategory) - 1);
  }
  return category ? category : "";
}

}  // namespace

JsLogger::JsLogger() : filter_(kClientCategory) {}

JsLogger& JsLogger::Instance() {
  // Never destroyed: client threads and queue finalizers may still reach it while the process ends.
  static JsLogger* const instance = new JsLogger();
  return *instance;
}

Napi::Value JsLogger::GetLogger(const Napi::CallbackInfo& info) {
  return Instance().InstalledLogger(info.Env());
}

void JsLogger::SetLogger(const Napi::CallbackInfo& info) {
  Instance().Install(info.Env(), info[0]);
}

Napi::Value JsLogger::InstalledLogger(Napi::Env env) {
  const Napi::ObjectReference* logger = nullptr;
  slot_.WithCurrent([&](LoggerInstallation& installation) {
    // A logger installed by another environment (a Worker) cannot be handed to this one. One of
    // this environment's stays valid after the lock: only this thread deletes it.
    if (installation.Env() == static_cast<napi_env>(env)) logger = &installation.Logger();
  });
  if (!logger) return env.Undefined();
  return logger->Value();
}

void JsLogger::Install(Napi::Env env, Napi::Value value) {
  // The current logger goes first, so a value that cannot be installed leaves none.
  slot_.Replace(nullptr);
  Napi::Object logger = value.ToObject();
  slot_.Replace(LoggerInstallation::Create(env, logger, slot_));
  ReadLoggerSettings(env, logger, filter_);
}

void JsLogger::Log(const char* category, int32_t level, const wchar_t* message) noexcept {
  try {
    if (!IsEnabled(category, level)) return;
  } catch (...) {
    return;  // no memory for the category's text: the line is lost, the caller carries on
  }
  // Without a logger the line goes no further, and costs no lock.
  if (!slot_.HasCurrent()) return;
  Deliver(category, level, message);
}

bool JsLogger::IsEnabled(const char* category, int32_t level) const {
  return filter_.IsEnabled(category, level);
}

void JsLogger::Deliver(const char* category, int32_t level, const wchar_t* message) noexcept {
  const char* member = LoggerMemberFor(level);
  const ThreadKey self = CurrentThreadKey();
  // On the logger's own script thread no lock is needed; anywhere else the line is queued under it.
  LoggerInstallation* onThisThread = slot_.CurrentIfOwnedBy(self);
  if (!onThisThread) {
    onThisThread = QueueUnlessOwnedBy(self, category, member, message);
    if (!onThisThread) return;
  }
  DeliverLine(onThisThread->Env(), onThisThread->Logger(), member, CategoryText(category), message);
}

LoggerInstallation* JsLogger::QueueUnlessOwnedBy(ThreadKey self, const char* category,
                                                 const char* member,
                                                 const wchar_t* message) noexcept {
  LoggerInstallation* owned = nullptr;
  try {
    slot_.WithCurrent([&](LoggerInstallation& installation) {
      if (installation.ScriptThread() == self) {
        owned = &installation;  // delivered by the caller, without the lock: script may run
      } else {
        installation.Post(CategoryText(category), member, message);
      }
    });
  } catch (...) {
    return nullptr;  // no memory to copy the line: it is lost, the caller carries on
  }
  return owned;
}

void ClientLogSink(int32_t level, const wchar_t* message) {
  JsLogger::Instance().Log(kClientCategory, level, message);
}

}  // namespace Kestrine
