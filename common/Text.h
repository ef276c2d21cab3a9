// UTF-8 <-> UTF-16 for every product component, one rule set under three failure policies:
//   Utf8FromUtf16 / Utf16FromUtf8 ....... strict: nullopt for ill-formed input;
//   ...OrBadConversion .................. the same rules, a rejection raised as
//                                         std::range_error("bad conversion"), the text script and
//                                         the state decoding are promised;
//   Utf8ByCodePage (Windows) ............ WideCharToMultiByte(CP_UTF8, flags 0): whatever the system
//                                         does with ill-formed input (it replaces, it does not fail).
//
// Well-formed means: UTF-16 with every high surrogate directly followed by a low one and no low one
// on its own; UTF-8 in its shortest form, at most U+10FFFF, no encoded surrogate (ED A0..BF), no
// sequence cut short at the end. Embedded NUL is an ordinary character. The standard converter
// (codecvt_utf8_utf16) passes encoded surrogates and stops silently at a truncated end; both are
// rejected here, because either would hand on a different text than the one received.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fennor {

std::optional<std::string> Utf8FromUtf16(std::u16string_view text);
std::optional<std::u16string> Utf16FromUtf8(std::string_view text);
bool IsWellFormedUtf16(std::u16string_view text);

std::string Utf8FromUtf16OrBadConversion(std::u16string_view text);
std::u16string Utf16FromUtf8OrBadConversion(std::string_view text);

#ifdef _WIN32
// The same over wchar_t, the unit of the Windows interfaces.
std::optional<std::string> Utf8FromUtf16(std::wstring_view text);
std::optional<std::wstring> WideFromUtf8(std::string_view text);
bool IsWellFormedUtf16(std::wstring_view text);
std::string Utf8FromUtf16OrBadConversion(std::wstring_view text);
std::wstring WideFromUtf8OrBadConversion(std::string_view text);

// Empty input gives an empty result without a call; nullopt when the call fails. Raises
// std::length_error for a text longer than the call can take (INT_MAX units).
std::optional<std::string> Utf8ByCodePage(std::wstring_view text);

// The same UTF-16 units seen through the other 16-bit type, without a copy: the Windows interfaces
// take wchar_t, the code that also builds where wchar_t is 32 bits (the state decoding, the
// pipe-name check) takes char16_t. A terminator the text has stays behind the view's end.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is UTF-16 on Windows");
inline const char16_t* AsUtf16(const wchar_t* text) {
  return reinterpret_cast<const char16_t*>(text);
}
inline std::u16string_view AsUtf16(std::wstring_view text) {
  return {AsUtf16(text.data()), text.size()};
}
inline const wchar_t* AsWide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline std::wstring_view AsWide(std::u16string_view text) { return {AsWide(text.data()), text.size()}; }
#endif

}  // namespace fennor
