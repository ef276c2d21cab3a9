// The protocol handler's commands: --register <protocol URI>, --open-url <redirect URL> and
// --unregister <protocol URI>.
#pragma once

#include <string>
#include <vector>

namespace fennor::protocolhandler {

// args is the whole command line, program path first. True when the command did its work; false
// after any failure, which has been reported in one line.
bool RunProtocolHandler(const std::vector<std::wstring>& args);

}  // namespace fennor::protocolhandler
