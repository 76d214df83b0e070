// Shows 8-bit text of a code page on screen.
#pragma once

#include <QString>

#include "platform/SysUtils.h"

namespace platform {

class TextDecoder {
public:
    // codePage is an iconv name ("GBK"); raises Exception when iconv has none.
    explicit TextDecoder(const String& codePage);
    ~TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;

    // Bytes that are no character of the code page show as U+FFFD.
    QString Decode(const String& bytes) const;

private:
    void* handle_;  // iconv_t
};

}  // namespace platform
