// Which pipe names may be opened: those that stay under \\.\pipe\ after the system's path
// normalisation.
#include <gtest/gtest.h>

#include <string>

#include "PipeName.h"

namespace fennor::protocolhandler::testing {

namespace {

// Expected to pass: dots inside or beside other characters, single separators between non-empty
// parts, non-ASCII units including a surrogate pair, and a drive-like "C:".
TEST(IsPipeNameInsideNamespace, OrdinaryNamesPass) {
  for (const std::u16string name :
       {u"fennor-signin", u"a.b", u"a..b", u".hidden", u"trailing.", u"app\\signin", u"app/signin",
        u"R\u00E9seau-\u7BA1", u"p\U0001F600", u"C:", u"{4f1c9a2e-0b7d}"}) {
    // The failure message narrows each UTF-16 unit to one char, so non-ASCII names print garbled.
    EXPECT_TRUE(IsPipeNameInsideNamespace(name)) << std::string(name.begin(), name.end());
  }
}

// Expected to be refused: empty names, names of only dots and spaces, climbs through "..", a "."
// segment, and leading, trailing or doubled separators.
TEST(IsPipeNameInsideNamespace, NamesThatLeaveOrNameTheNamespaceAreRefused) {
  for (const std::u16string name :
       {u"", u".", u"..", u"...", u" ", u". .", u"..\\C:\\Users\\x\\file", u"../../Z:/tmp/f",
        u"..\\..\\Z:\\tmp\\f", u"a\\..\\..\\Z:\\tmp\\f", u"a/../../f", u"a\\.\\b", u".. \\x",
        u"\\x", u"x\\", u"a\\\\b", u"a//b", u"\\", u"/"}) {
    EXPECT_FALSE(IsPipeNameInsideNamespace(name)) << std::string(name.begin(), name.end());
  }
}

}  // namespace

}  // namespace fennor::protocolhandler::testing
