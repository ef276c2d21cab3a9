#include "ThreadKey.h"

#include <windows.h>

namespace Kestrine {

// The thread's id: from the thread's own block, no system call; Windows never gives out 0.
ThreadKey CurrentThreadKey() noexcept { return GetCurrentThreadId(); }

}  // namespace Kestrine
