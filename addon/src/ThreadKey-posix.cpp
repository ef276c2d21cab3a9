#include "ThreadKey.h"

#include <pthread.h>

#include <type_traits>

namespace Kestrine {
namespace {

// pthread_t is an integer on Linux and a pointer on macOS; neither is ever 0 for a live thread.
template <typename Id>
ThreadKey KeyOf(Id id) {
  if constexpr (std::is_pointer_v<Id>) {
    return static_cast<ThreadKey>(reinterpret_cast<uintptr_t>(id));
  } else {
    return static_cast<ThreadKey>(id);
  }
}

}  // namespace

ThreadKey CurrentThreadKey() noexcept { return KeyOf(pthread_self()); }

}  // namespace Kestrine
