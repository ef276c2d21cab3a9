/*
 * The test program stands in for the host executable by defining recording bodies for a few
 * Node-API exports, which HostShim.dll binds to by name. Each fake rejects any env other than
 * Env() and a null result with napi_invalid_arg, records what it received, and hands back TokenFor
 * of the value. The doubles, the dates and the registration share one mutex, while the integer
 * call counts are atomics that take no lock. The accessors return copies made under that mutex.
 */
#include "FakeHost.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "LoaderLock.h"

namespace fennor::hostshim::testing {
namespace {

// Guards registration, doubles and dates, both in the fakes and in the accessors that copy them
// out.
std::mutex mutex;
Registration registration;
std::vector<std::uint64_t> doubles;
std::vector<std::uint64_t> dates;
std::atomic<int> int32Calls{0};
std::atomic<int> uint32Calls{0};

// Copies the raw bytes, so -0.0 and a NaN payload are recorded exactly; comparing the doubles
// themselves would treat -0.0 as equal to 0.0 and a NaN as unequal to itself.
std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

// A fixed non-null pointer value that is only compared, never dereferenced, so an env that was
// zeroed or swapped in transit fails the check.
napi_env Env() { return reinterpret_cast<napi_env>(static_cast<std::uintptr_t>(0xFE11E5)); }

napi_value TokenFor(std::uint64_t value) {
  // The XOR keeps a token for 0 from being a null pointer: TokenFor(0) is 0x7000000000000000, and
  // TokenFor(41) is 0x7000000000000029.
  return reinterpret_cast<napi_value>(static_cast<std::uintptr_t>(value ^ 0x7000000000000000ull));
}

Registration Registrations() {
  std::lock_guard<std::mutex> lock(mutex);
  return registration;
}

std::vector<std::uint64_t> DoublesReceived() {
  std::lock_guard<std::mutex> lock(mutex);
  return doubles;
}

std::vector<std::uint64_t> DatesReceived() {
  std::lock_guard<std::mutex> lock(mutex);
  return dates;
}

int Int32Calls() { return int32Calls.load(); }
int Uint32Calls() { return uint32Calls.load(); }

}  // namespace fennor::hostshim::testing

using fennor::hostshim::testing::Env;
using fennor::hostshim::testing::TokenFor;

// node_api.h declares these dllexport, so defining them here puts them into the test program's
// export table, where HostShim looks for them.

void NAPI_CDECL napi_module_register(napi_module* module) {
  // The loader lock is read before taking our own lock, which is irrelevant to it.
  const bool underLoaderLock = LoaderLockHeldByThisThread();
  // Later calls overwrite module, and calls counts them, so a test can require exactly one
  // registration.
  std::lock_guard<std::mutex> lock(fennor::hostshim::testing::mutex);
  ++fennor::hostshim::testing::registration.calls;
  fennor::hostshim::testing::registration.module = module;
  fennor::hostshim::testing::registration.underLoaderLock = underLoaderLock;
}

napi_status NAPI_CDECL napi_create_double(napi_env env, double value, napi_value* result) {
  if (env != Env() || result == nullptr) return napi_invalid_arg;
  const std::uint64_t bits = fennor::hostshim::testing::Bits(value);
  {
    std::lock_guard<std::mutex> lock(fennor::hostshim::testing::mutex);
    fennor::hostshim::testing::doubles.push_back(bits);
  }
  *result = TokenFor(bits);
  return napi_ok;
}

napi_status NAPI_CDECL napi_create_date(napi_env env, double time, napi_value* result) {
  if (env != Env() || result == nullptr) return napi_invalid_arg;
  const std::uint64_t bits = fennor::hostshim::testing::Bits(time);
  {
    std::lock_guard<std::mutex> lock(fennor::hostshim::testing::mutex);
    fennor::hostshim::testing::dates.push_back(bits);
  }
  *result = TokenFor(bits);
  return napi_ok;
}

napi_status NAPI_CDECL napi_create_int32(napi_env env, int32_t value, napi_value* result) {
  if (env != Env() || result == nullptr) return napi_invalid_arg;
  ++fennor::hostshim::testing::int32Calls;
  *result = TokenFor(static_cast<std::uint32_t>(value));
  return napi_ok;
}

napi_status NAPI_CDECL napi_create_uint32(napi_env env, uint32_t value, napi_value* result) {
  if (env != Env() || result == nullptr) return napi_invalid_arg;
  ++fennor::hostshim::testing::uint32Calls;
  *result = TokenFor(value);
  return napi_ok;
}

napi_status NAPI_CDECL napi_get_boolean(napi_env env, bool value, napi_value* result) {
  if (env != Env() || result == nullptr) return napi_invalid_arg;
  *result = TokenFor(value ? 1 : 0);
  return napi_ok;
}
