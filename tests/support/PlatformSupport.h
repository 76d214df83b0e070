// Helpers for tests that use the platform core: the main window's grid, and
// the message of an error.
#pragma once

#include <string>

#include "platform/StringCells.h"
#include "platform/SysUtils.h"

namespace testsupport {

// The grid as the main window fills it: 2 x 110, rows 1..101 read "0".."100"
// in both columns; its worksheet is 3052 bytes.
inline platform::TStringCells SampleGrid() {
    platform::TStringCells grid;
    grid.SetColCount(2);
    grid.SetRowCount(110);
    for (int i = 0; i <= 100; ++i) {
        grid.SetCells(0, i + 1, std::to_string(i));
        grid.SetCells(1, i + 1, std::to_string(i));
    }
    return grid;
}

// The message of the error of type E that call raises, or "" when it raises none.
template <typename E = platform::Exception, typename F>
std::string MessageOf(F call) {
    try {
        call();
    } catch (const E& e) {
        return e.what();
    }
    return "";
}

}  // namespace testsupport
