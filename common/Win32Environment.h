// The process environment through the wide interface: the narrow one gives the ANSI code page's
// rendering, which loses every character of a user name or folder outside it.
#pragma once

#include <optional>
#include <string>

namespace fennor {

// The variable's value; nullopt when it is not set (or is removed or grows while it is read).
std::optional<std::wstring> EnvironmentVariable(const wchar_t* name);

}  // namespace fennor
