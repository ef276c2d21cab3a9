/*
 * Converts between UTF-8 and UTF-16 by hand, with one template per direction serving both the
 * char16_t and the wchar_t entry points. ToUtf8 joins each surrogate pair into a code point and
 * encodes it with AppendUtf8. FromUtf8 checks each lead byte against LeadOf, decodes the sequence,
 * and splits code points above U+FFFF back into a pair. Both stop with nullopt at the first
 * ill-formed unit, and OrBadConversion turns that nullopt into std::range_error for the throwing
 * forms.
 */
#include "common/Text.h"

#include <cstdint>
#include <stdexcept>

namespace fennor {
namespace {

bool IsHigh(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Callers pass only a code point up to U+10FFFF that is not a surrogate, so four bytes is the
// longest case; U+00E9, for instance, becomes 0xC0 | 0x03 = C3 and 0x80 | 0x29 = A9.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The same walk as ToUtf8, without building any output, for checking only.
template <typename Unit>
bool WellFormed(std::basic_string_view<Unit> text) {
  static_assert(sizeof(Unit) == 2, "UTF-16 code units");
  for (size_t i = 0; i < text.size(); ++i) {
    // Going through uint16_t makes both unit types give the same unsigned 16-bit value.
    const uint32_t unit = static_cast<uint16_t>(text[i]);
    if (IsLow(unit)) return false;
    if (IsHigh(unit)) {
      if (i + 1 == text.size() || !IsLow(static_cast<uint16_t>(text[i + 1]))) return false;
      ++i;
    }
  }
  return true;
}

template <typename Unit>
std::optional<std::string> ToUtf8(std::basic_string_view<Unit> text) {
  static_assert(sizeof(Unit) == 2, "UTF-16 code units");
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = static_cast<uint16_t>(text[i]);
    if (IsLow(cp)) return std::nullopt;
    if (IsHigh(cp)) {
      if (i + 1 == text.size()) return std::nullopt;
      const uint32_t low = static_cast<uint16_t>(text[i + 1]);
      if (!IsLow(low)) return std::nullopt;
      // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// Length of the sequence that lead starts and the range its second byte must lie in; 0 for a byte
// that starts nothing (a continuation byte, C0, C1, F5 to FF). The narrowed second-byte ranges are
// what exclude overlong forms, encoded surrogates and code points above U+10FFFF.
struct Lead {
  int length;
  unsigned char secondMin;
  unsigned char secondMax;
};

// For example, 0xE0 with a second byte below A0 would be an overlong form, 0xED with A0 or above
// would encode a surrogate, and 0xF4 above 8F would pass U+10FFFF.
Lead LeadOf(unsigned char lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

template <typename Unit>
std::optional<std::basic_string<Unit>> FromUtf8(std::string_view text) {
  static_assert(sizeof(Unit) == 2, "UTF-16 code units");
  std::basic_string<Unit> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const Lead rule = LeadOf(lead);
    // The remaining length is checked before any continuation byte is read, so a sequence cut
    // short at the end is rejected.
    if (rule.length == 0 || text.size() - i < static_cast<size_t>(rule.length)) return std::nullopt;
    if (rule.length == 1) {
      out += static_cast<Unit>(lead);
      ++i;
      continue;
    }
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < rule.secondMin || second > rule.secondMax) return std::nullopt;
    // Keeps the lead's payload bits: 0xFF >> 3 = 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    uint32_t cp = lead & (0xFF >> (rule.length + 1));
    for (int k = 1; k < rule.length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      // The second byte already passed the narrower range check; this catches a later byte that is
      // not of the form 10xxxxxx.
      if ((next & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (next & 0x3F);
    }
    i += static_cast<size_t>(rule.length);
    if (cp < 0x10000) {
      out += static_cast<Unit>(cp);
    } else {
      // For 0x1F600: 0xF600 gives a high unit of D800 + 0x3D = D83D and a low unit of DC00 + 0x200
      // = DE00.
      cp -= 0x10000;
      out += static_cast<Unit>(0xD800 + (cp >> 10));
      out += static_cast<Unit>(0xDC00 + (cp & 0x3FF));
    }
  }
  return out;
}

template <typename T>
T OrBadConversion(std::optional<T> converted) {
  if (!converted) throw std::range_error("bad conversion");
  return std::move(*converted);
}

}  // namespace

std::optional<std::string> Utf8FromUtf16(std::u16string_view text) { return ToUtf8(text); }
std::optional<std::u16string> Utf16FromUtf8(std::string_view text) {
  return FromUtf8<char16_t>(text);
}
bool IsWellFormedUtf16(std::u16string_view text) { return WellFormed(text); }

std::string Utf8FromUtf16OrBadConversion(std::u16string_view text) {
  return OrBadConversion(ToUtf8(text));
}
std::u16string Utf16FromUtf8OrBadConversion(std::string_view text) {
  return OrBadConversion(FromUtf8<char16_t>(text));
}

#ifdef _WIN32
std::optional<std::string> Utf8FromUtf16(std::wstring_view text) { return ToUtf8(text); }
std::optional<std::wstring> WideFromUtf8(std::string_view text) { return FromUtf8<wchar_t>(text); }
bool IsWellFormedUtf16(std::wstring_view text) { return WellFormed(text); }
std::string Utf8FromUtf16OrBadConversion(std::wstring_view text) {
  return OrBadConversion(ToUtf8(text));
}
std::wstring WideFromUtf8OrBadConversion(std::string_view text) {
  return OrBadConversion(FromUtf8<wchar_t>(text));
}
#endif

}  // namespace fennor
