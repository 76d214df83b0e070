// What the tool prints of a message it did not write itself (a server's, a
// driver's, a file name): always one line, every character visible.
#pragma once

#include <string_view>

#include "platform/SysUtils.h"

namespace xlsexport {

// text on one line, as a terminal shows it plainly: line breaks and tabs
// become spaces; control and format characters (U+0081, U+FEFF, U+200B, ...),
// line and paragraph separators, and a combining mark that follows no letter
// (it would fuse with a quote) are written by their code point ("U+FEFF"); a
// byte that is not UTF-8 as "\xE9".
platform::String PrintableLine(std::string_view text);

}  // namespace xlsexport
