// Shows 8-bit text of a code page on screen.
#pragma once

#include <QString>

#include "platform/SysUtils.h"
#include "platform/detail/Iconv.h"

namespace platform {

class TextDecoder {
public:
    // codePage is an iconv name ("GBK"); raises Exception when iconv has none.
    explicit TextDecoder(const String& codePage);

    // Bytes that are no character of the code page show as U+FFFD.
    QString Decode(const String& bytes) const;

private:
    mutable detail::TIconv iconv_;
};

}  // namespace platform
