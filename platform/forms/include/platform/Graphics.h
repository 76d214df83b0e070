// Colours and fonts, as the window's resource names them.
#pragma once

#include <cstdint>

#include "platform/SysUtils.h"

namespace platform {

// 0x00BBGGRR for an RGB colour; with the top bit set, a system colour whose
// low byte is its index (clBtnFace, clWindowText).
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clSystemColor = 0x80000000;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clBtnFace = clSystemColor | 15;

constexpr TColor RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}
constexpr bool IsSystemColor(TColor c) { return (c & clSystemColor) != 0; }
constexpr std::uint8_t GetRValue(TColor c) { return c & 0xFF; }
constexpr std::uint8_t GetGValue(TColor c) { return (c >> 8) & 0xFF; }
constexpr std::uint8_t GetBValue(TColor c) { return (c >> 16) & 0xFF; }

enum TFontCharset : std::uint8_t { ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, GB2312_CHARSET = 134 };

struct TFontStyles {
    bool bold = false, italic = false, underline = false, strikeOut = false;
};

struct TFont {
    String Name = "MS Sans Serif";
    int Height = -11;  // negative: the characters' height in pixels
    TFontCharset Charset = DEFAULT_CHARSET;
    TColor Color = clWindowText;
    TFontStyles Style;
};

}  // namespace platform
