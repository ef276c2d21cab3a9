// Native half of the logger bridge benchmark (logger_bench.js): an addon that carries the bridge
// (its own process-wide JsLogger) and times, in native loops, the bridge against its baselines.
#include <napi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "addon/JsLogger.h"

namespace {

using Sink = void (*)(int32_t, const wchar_t*);

const wchar_t kLine[] = L"OrloApi: session state refreshed for the signed-in user";
constexpr size_t kLineLength = sizeof(kLine) / sizeof(kLine[0]) - 1;
const char16_t kCategory[] = u"orloapi";

void EmptySink(int32_t, const wchar_t*) {}

template <typename Body>
double Nanoseconds(Body body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

double TimeSink(Sink target, int32_t level, uint32_t count) {
  // Called through a volatile pointer so that both loops make the same indirect call.
  volatile Sink sink = target;
  return Nanoseconds([&] {
    for (uint32_t i = 0; i < count; ++i) sink(level, kLine);
  });
}

// sinkLoop(count, level, empty): ns for `count` calls of ClientLogSink (or of an empty function
// through the same pointer when `empty` is true).
Napi::Value SinkLoop(const Napi::CallbackInfo& info) {
  const uint32_t count = info[0].As<Napi::Number>().Uint32Value();
  const int32_t level = info[1].As<Napi::Number>().Int32Value();
  const bool empty = info[2].ToBoolean();
  return Napi::Number::New(info.Env(),
                           TimeSink(empty ? EmptySink : Kestrine::ClientLogSink, level, count));
}

// callLoop(fn, count, freshMessage): ns for `count` napi_call_function calls of fn with two strings
// and an undefined receiver. The strings are made once (the bare call), or the message is made anew
// for every call.
Napi::Value CallLoop(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  napi_value fn = info[0];
  const uint32_t count = info[1].As<Napi::Number>().Uint32Value();
  const bool freshMessage = info[2].ToBoolean();
  napi_value args[] = {Napi::String::New(env, "orloapi"),
                       Napi::String::New(env, reinterpret_cast<const char16_t*>(kLine))};
  napi_value undefined = env.Undefined();
  return Napi::Number::New(env, Nanoseconds([&] {
    for (uint32_t i = 0; i < count; ++i) {
      napi_handle_scope scope = nullptr;
      if (freshMessage) {
        napi_open_handle_scope(env, &scope);
        napi_create_string_utf16(env, reinterpret_cast<const char16_t*>(kLine), kLineLength,
                                 &args[1]);
      }
      napi_value result;
      napi_call_function(env, undefined, fn, 2, args, &result);
      if (scope) napi_close_handle_scope(env, scope);
    }
  }));
}

// floorLoop(logger, count): ns for `count` lines written as the bare sequence of Node-API calls
// that delivering a line needs at the least, with the text's length known beforehand and no checks:
// a handle scope, the logger from a reference, its logInfo read by name and tested for undefined,
// the category and the message made from UTF-16, the call with `this` undefined.
Napi::Value FloorLoop(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  napi_ref ref;
  NAPI_THROW_IF_FAILED(env, napi_create_reference(env, info[0], 1, &ref), Napi::Value());
  const uint32_t count = info[1].As<Napi::Number>().Uint32Value();
  uint32_t missing = 0;
  const double ns = Nanoseconds([&] {
    for (uint32_t i = 0; i < count; ++i) {
      napi_handle_scope scope;
      napi_open_handle_scope(env, &scope);
      napi_value logger, member, args[2], receiver, result;
      napi_get_reference_value(env, ref, &logger);
      napi_get_named_property(env, logger, "logInfo", &member);
      napi_valuetype type;
      napi_typeof(env, member, &type);
      if (type != napi_undefined) {
        napi_create_string_utf16(env, kCategory, 7, &args[0]);
        napi_create_string_utf16(env, reinterpret_cast<const char16_t*>(kLine), kLineLength,
                                 &args[1]);
        napi_get_undefined(env, &receiver);
        napi_call_function(env, receiver, member, 2, args, &result);
      } else {
        ++missing;
      }
      napi_close_handle_scope(env, scope);
    }
  });
  napi_delete_reference(env, ref);
  if (missing) {
    Napi::Error::New(env, "floorLoop: the logger has no logInfo").ThrowAsJavaScriptException();
  }
  return Napi::Number::New(env, ns);
}

// offThread(threads, linesPerThread, level): sends the lines through ClientLogSink from `threads`
// new threads at once and returns when all have sent theirs, so that nothing is delivered while
// they run. Returns [ns from the first start to the last end, sum over the threads of each
// thread's own ns]; only the sending is timed, not the starting and joining of the threads.
Napi::Value OffThread(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  const uint32_t threads = info[0].As<Napi::Number>().Uint32Value();
  const uint32_t lines = info[1].As<Napi::Number>().Uint32Value();
  const int32_t level = info[2].As<Napi::Number>().Int32Value();
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> starts(threads), ends(threads);
  std::vector<std::thread> senders;
  std::atomic<uint32_t> ready{0};
  std::atomic<bool> go{false};
  for (uint32_t t = 0; t < threads; ++t) {
    senders.emplace_back([&, t] {
      ready++;
      while (!go.load()) std::this_thread::yield();
      starts[t] = Clock::now();
      for (uint32_t i = 0; i < lines; ++i) Kestrine::ClientLogSink(level, kLine);
      ends[t] = Clock::now();
    });
  }
  while (ready.load() < threads) std::this_thread::yield();
  go = true;
  for (std::thread& sender : senders) sender.join();
  Clock::time_point first = starts[0], last = ends[0];
  double sum = 0;
  for (uint32_t t = 0; t < threads; ++t) {
    first = std::min(first, starts[t]);
    last = std::max(last, ends[t]);
    sum += std::chrono::duration<double, std::nano>(ends[t] - starts[t]).count();
  }
  Napi::Array result = Napi::Array::New(env, 2);
  result.Set(0u, std::chrono::duration<double, std::nano>(last - first).count());
  result.Set(1u, sum);
  return result;
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  exports.Set("sinkLoop", Napi::Function::New(env, SinkLoop));
  exports.Set("callLoop", Napi::Function::New(env, CallLoop));
  exports.Set("floorLoop", Napi::Function::New(env, FloorLoop));
  exports.Set("offThread", Napi::Function::New(env, OffThread));
  exports.DefineProperty(Napi::PropertyDescriptor::Accessor(
      env, exports, "logger", Kestrine::JsLogger::GetLogger, Kestrine::JsLogger::SetLogger));
  return exports;
}

}  // namespace

NODE_API_MODULE(addon_logger_bench, Init)
