// A number for the calling thread, unique among the threads alive, cheap enough to take for every
// log line: the logger bridge compares it with the thread of the installed logger's environment.
#pragma once

#include <cstdint>

namespace Kestrine {

using ThreadKey = uint64_t;

// Never 0 (which therefore means "no thread"). A key may be given again to a thread started after
// the first one ended.
ThreadKey CurrentThreadKey() noexcept;

}  // namespace Kestrine
