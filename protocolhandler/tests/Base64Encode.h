// Standard padded Base64, for building state values in tests.
#pragma once

#include <string>

namespace fennor::protocolhandler::testing {

std::string Base64Encode(const std::string& bytes);

}  // namespace fennor::protocolhandler::testing
