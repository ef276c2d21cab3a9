/*
 * Decodes Base64 with the system's CryptStringToBinaryW in two calls: the first reports the
 * decoded size, the second decodes into bytes sized from it.
 */
#include "Base64Decode.h"

#include <windows.h>

#include <wincrypt.h>

#include "common/Text.h"

namespace fennor::protocolhandler {

bool Base64Decode(const std::u16string& text, std::string& bytes) {
  const wchar_t* wide = fennor::AsWide(text.c_str());
  DWORD size = 0;
  // Length 0: the text is NUL-terminated. The first call only measures.
  if (!CryptStringToBinaryW(wide, 0, CRYPT_STRING_BASE64, nullptr, &size, nullptr,
                            nullptr)) {
    return false;
  }
  // Sized from the measuring call, which replaces any earlier content of bytes.
  bytes.assign(size, '\0');
  return CryptStringToBinaryW(wide, 0, CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(bytes.data()), &size, nullptr,
                              nullptr) != FALSE;
}

}  // namespace fennor::protocolhandler
