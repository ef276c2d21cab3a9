#include "common/Win32Environment.h"

#include <windows.h>

namespace fennor {

std::optional<std::wstring> EnvironmentVariable(const wchar_t* name) {
  // The first call measures (terminator included), the second copies (terminator excluded); an
  // empty value measures 1 and copies 0, which is a value like any other.
  const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  SetLastError(ERROR_SUCCESS);
  const DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
  if (length >= needed) return std::nullopt;
  if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  value.resize(length);
  return value;
}

}  // namespace fennor
