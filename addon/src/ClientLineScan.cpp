#include "ClientLineScan.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Kestrine {
namespace {

bool IsHigh(uint16_t unit) { return (unit & 0xFC00) == 0xD800; }
bool IsLow(uint16_t unit) { return (unit & 0xFC00) == 0xDC00; }

// One unit, also of a text at an odd address (which no client should send, but which is no
// reason to misread or to crash).
uint16_t UnitAt(const char16_t* text, size_t i) {
  uint16_t unit;
  std::memcpy(&unit, reinterpret_cast<const unsigned char*>(text) + i * sizeof(unit), sizeof(unit));
  return unit;
}

// Only for lines that hold a surrogate at all, which few do.
bool WellFormed(const char16_t* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (IsLow(UnitAt(text, i))) return false;
    if (IsHigh(UnitAt(text, i))) {
      if (i + 1 == length || !IsLow(UnitAt(text, i + 1))) return false;
      ++i;
    }
  }
  return true;
}

ClientLineFacts Finish(const char16_t* text, size_t length, bool anySurrogate, bool latin1) {
  ClientLineFacts facts;
  facts.length = length;
  facts.latin1 = latin1;
  facts.wellFormed = !anySurrogate || WellFormed(text, length);
  return facts;
}

[[maybe_unused]] ClientLineFacts ScanUnitByUnit(const char16_t* text) {
  uint16_t all = 0;  // every unit or-ed together: a bit above 0xFF means not Latin-1
  bool anySurrogate = false;
  size_t length = 0;
  for (; UnitAt(text, length) != 0; ++length) {
    const uint16_t unit = UnitAt(text, length);
    all |= unit;
    anySurrogate |= (unit & 0xF800) == 0xD800;
  }
  return Finish(text, length, anySurrogate, (all & 0xFF00) == 0);
}

#if defined(__SSE2__)
// Bytes 0-15 zero, 16-31 all ones, 32-47 zero: the 16 bytes from 16 - n mask out the first n bytes
// of a block, the 16 bytes from 32 - n keep only the first n.
alignas(16) const uint8_t kEdges[48] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};

__m128i LoadEdge(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Eight units a step, in aligned blocks: a block never crosses a page, so reading the whole block
// that holds the terminator is safe however the text ends. The units before the text and after
// the terminator are masked out; as the sanitizers see it they lie outside the text, possibly in
// an object another thread writes, so the function is not instrumented.
__attribute__((no_sanitize("address", "thread")))
ClientLineFacts ScanEightAtATime(const char16_t* text) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(text);
  const auto* block = reinterpret_cast<const __m128i*>(address & ~uintptr_t{15});
  const unsigned before = static_cast<unsigned>(address & 15);  // bytes of the block before text

  const __m128i zero = _mm_setzero_si128();
  const __m128i surrogateMask = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogateBits = _mm_set1_epi16(static_cast<short>(0xD800));
  __m128i surrogates = zero;  // or of the per-unit "is a surrogate" masks
  __m128i all = zero;         // or of the units

  // Units before the text become 1: not the terminator, Latin-1, no surrogate.
  const __m128i keep = LoadEdge(kEdges + 16 - before);
  __m128i units = _mm_or_si128(_mm_and_si128(_mm_load_si128(block), keep),
                               _mm_andnot_si128(keep, _mm_set1_epi16(1)));
  for (;;) {
    const unsigned terminators =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, zero)));
    if (terminators != 0) {
      const unsigned at = static_cast<unsigned>(__builtin_ctz(terminators));  // byte in the block
      units = _mm_and_si128(units, LoadEdge(kEdges + 32 - at));  // units after it: 0
      surrogates = _mm_or_si128(
          surrogates, _mm_cmpeq_epi16(_mm_and_si128(units, surrogateMask), surrogateBits));
      all = _mm_or_si128(all, units);
      const size_t length =
          (reinterpret_cast<uintptr_t>(block) + at - address) / sizeof(char16_t);
      const bool anySurrogate = _mm_movemask_epi8(surrogates) != 0;
      const __m128i high = _mm_and_si128(all, _mm_set1_epi16(static_cast<short>(0xFF00)));
      const bool latin1 = _mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) == 0xFFFF;
      return Finish(text, length, anySurrogate, latin1);
    }
    surrogates = _mm_or_si128(
        surrogates, _mm_cmpeq_epi16(_mm_and_si128(units, surrogateMask), surrogateBits));
    all = _mm_or_si128(all, units);
    units = _mm_load_si128(++block);
  }
}
#endif

}  // namespace

ClientLineFacts ScanClientLine(const char16_t* text) noexcept {
#if defined(__SSE2__)
  // A text at an odd address has its units across blocks.
  if ((reinterpret_cast<uintptr_t>(text) & 1) == 0) return ScanEightAtATime(text);
#endif
  return ScanUnitByUnit(text);
}

void NarrowLatin1(const char16_t* text, size_t length, char* out) noexcept {
  size_t i = 0;
#if defined(__SSE2__)
  const auto load = [&](size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
  };
  for (; i + 16 <= length; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(load(i), load(i + 8)));
  }
  if (length >= 8) {
    // The last eight units (some perhaps written already) rather than one at a time.
    for (; i + 8 <= length; i += 8) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(load(i), load(i)));
    }
    if (i < length) {
      i = length - 8;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(load(i), load(i)));
      return;
    }
  }
#endif
  for (; i < length; ++i) out[i] = static_cast<char>(UnitAt(text, i));
}

}  // namespace Kestrine
