#pragma once

#include <windows.h>
#include <winternl.h>

// Whether the calling thread holds the loader lock, that is, runs inside a DLL's attach or detach
// (static initialisers included). No documented function answers this: the process environment
// block of a 64-bit process points at the lock, a critical section, at offset 0x110 on Windows and
// on Wine alike.
inline bool LoaderLockHeldByThisThread() {
  // mingw-w64's NtCurrentTeb reads the segment register through a pointer that GCC 12 takes for an
  // access to an empty array at address 0.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
  const auto* peb = reinterpret_cast<const unsigned char*>(NtCurrentTeb()->ProcessEnvironmentBlock);
#pragma GCC diagnostic pop
  const auto* lock = *reinterpret_cast<RTL_CRITICAL_SECTION* const*>(peb + 0x110);
  return lock != nullptr && lock->OwningThread == reinterpret_cast<HANDLE>(
                                                      static_cast<ULONG_PTR>(GetCurrentThreadId()));
}
