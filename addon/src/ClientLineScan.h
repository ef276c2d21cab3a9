// What the logger bridge must know of a client line before it makes a script string of it, found
// in one pass over the zero-terminated UTF-16 text: its length, whether it is well-formed, and
// whether every unit is below U+0100 (then the line can be handed over as Latin-1, half the bytes,
// with nothing a script can tell apart). Free of Node-API, so it is tested and fuzzed on the host.
#pragma once

#include <cstddef>

namespace Kestrine {

struct ClientLineFacts {
  size_t length = 0;        // units before the terminator
  bool wellFormed = true;   // every high surrogate directly followed by a low one, no low one alone
  bool latin1 = true;       // every unit below U+0100 (so also well-formed)
};

// `text` is not null. Reads whole aligned 16-byte blocks, so it may read up to 14 bytes past the
// terminator, but never into another block, and so never into a page the text does not touch.
ClientLineFacts ScanClientLine(const char16_t* text) noexcept;

// Writes the `length` units of a Latin-1 line (every unit below U+0100) to `out` as bytes.
void NarrowLatin1(const char16_t* text, size_t length, char* out) noexcept;

}  // namespace Kestrine
