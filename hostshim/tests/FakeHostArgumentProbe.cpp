/*
 * Exports napi_adjust_external_memory with a probe signature instead of the Node-API one. Each
 * call saves all six arguments, plus a running call count, under probeMutex. ArgumentProbeReceived
 * returns a copy of that record, and ArgumentProbeAddress yields the function's own address.
 */
#include "FakeHostArgumentProbe.h"

#include <mutex>

namespace fennor::hostshim::testing {
namespace {
std::mutex probeMutex;
ProbeArguments probeArguments;
}  // namespace

ProbeArguments ArgumentProbeReceived() {
  std::lock_guard<std::mutex> lock(probeMutex);
  return probeArguments;
}

}  // namespace fennor::hostshim::testing

// Under the x64 calling convention the four doubles arrive in xmm0-xmm3 and the fifth and sixth
// arguments on the stack, so every one of those locations is checked by value.
extern "C" __declspec(dllexport) double napi_adjust_external_memory(double xmm0, double xmm1,
                                                                    double xmm2, double xmm3,
                                                                    std::int64_t stack5,
                                                                    double stack6) {
  std::lock_guard<std::mutex> lock(fennor::hostshim::testing::probeMutex);
  // The count is taken from the old record before the whole struct is replaced.
  const int calls = fennor::hostshim::testing::probeArguments.calls + 1;
  fennor::hostshim::testing::probeArguments = {xmm0, xmm1, xmm2, xmm3, stack5, stack6, calls};
  // The result comes back in xmm0 too.
  return xmm0 + xmm1;
}

namespace fennor::hostshim::testing {
ArgumentProbeFunction ArgumentProbeAddress() { return &napi_adjust_external_memory; }
}  // namespace fennor::hostshim::testing
