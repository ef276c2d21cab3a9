/*
 * Checks a pipe name one component at a time, where a component is the stretch before, between or
 * after separators, and refuses the name when any component is empty or holds only dots and
 * spaces.
 */
#include "PipeName.h"

namespace fennor::protocolhandler {

namespace {

bool IsSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

bool IsAcceptableComponent(std::u16string_view name, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    if (name[i] != u'.' && name[i] != u' ') return true;
  }
  return false;  // empty, or only dots and spaces
}

}  // namespace

bool IsPipeNameInsideNamespace(std::u16string_view name) {
  size_t begin = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    // For "a\" (two units), i=1 checks "a"; then i=2, the end, checks the empty component [2,2)
    // and refuses the name.
    if (i == name.size() || IsSeparator(name[i])) {
      if (!IsAcceptableComponent(name, begin, i)) return false;
      begin = i + 1;
    }
  }
  return true;
}

}  // namespace fennor::protocolhandler
