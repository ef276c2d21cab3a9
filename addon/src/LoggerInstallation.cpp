#include "LoggerInstallation.h"

#include <utility>

#include "LoggerDelivery.h"

namespace Kestrine {

LoggerInstallation::LoggerInstallation(Napi::Env env, Napi::Object logger, Slot& slot)
    : env_(env),
      scriptThread_(CurrentThreadKey()),
      slot_(slot),
      logger_(Napi::Persistent(logger)),
      teardownHook_(env, OnEnvironmentTeardown, this) {}

LoggerInstallation* LoggerInstallation::Create(Napi::Env env, Napi::Object logger, Slot& slot) {
  std::unique_ptr<LoggerInstallation> installation(new LoggerInstallation(env, logger, slot));
  NAPI_THROW_IF_FAILED(
      env,
      napi_create_threadsafe_function(env, nullptr, nullptr, Napi::String::New(env, "JsLogger"),
                                      0, 1, installation.get(), OnQueueFinalized,
                                      installation.get(), DeliverQueued, &installation->queue_),
      nullptr);
  // From here the queue's finalizer owns the installation.
  LoggerInstallation* owned = installation.release();
  // The queue must never keep the event loop alive on its own.
  napi_unref_threadsafe_function(env, owned->queue_);
  return owned;
}

void LoggerInstallation::Post(std::string_view category, const char* member,
                              const wchar_t* message) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "the client library's text is UTF-16");
  if (!lines_.Append(category, member, reinterpret_cast<const char16_t*>(message))) {
    return;  // a drain is on its way and takes this line too
  }
  if (napi_call_threadsafe_function(queue_, nullptr, napi_tsfn_nonblocking) != napi_ok) {
    lines_.DrainNotRequested();
  }
}

void LoggerInstallation::ReleaseQueue(bool abort) noexcept {
  napi_release_threadsafe_function(queue_, abort ? napi_tsfn_abort : napi_tsfn_release);
}

void LoggerInstallation::DeliverQueued(napi_env env, napi_value, void* context, void*) {
  // No environment: the host empties the queue of a finalized installation (already deleted) at
  // teardown. Its lines went with it.
  if (!env) return;
  auto* installation = static_cast<LoggerInstallation*>(context);
  if (installation->draining_) {
    LineQueue::Batch own;
    installation->lines_.TakeAll(own);
    if (!installation->logger_.IsEmpty()) DeliverBatch(env, installation->logger_, own);
    return;
  }
  installation->draining_ = true;
  installation->lines_.TakeAll(installation->drained_);
  if (!installation->logger_.IsEmpty()) {
    DeliverBatch(env, installation->logger_, installation->drained_);
  }
  installation->drained_.Clear();
  installation->draining_ = false;
}

void LoggerInstallation::OnQueueFinalized(napi_env, void* data, void*) {
  std::unique_ptr<LoggerInstallation> installation(static_cast<LoggerInstallation*>(data));
  installation->slot_.Forget(*installation);
}

void LoggerInstallation::OnEnvironmentTeardown(void* data) {
  auto* installation = static_cast<LoggerInstallation*>(data);
  installation->teardownHook_.MarkRan();
  // Later lines find no logger: they are filtered and dropped.
  installation->slot_.EnvironmentEnding(*installation);
  // The reference belongs to this environment and goes with it, before the host finalizes the
  // queue (and with it deletes the installation).
  try {
    installation->logger_.Reset();
  } catch (...) {
  }
}

}  // namespace Kestrine
