// The text form of a window's resource: a tree of objects, each with a name,
// a class and properties, in the order written.
//
//   object Form1: TForm1
//     Caption = 'Form1'
//     Font.Height = -11
//     OnCreate = FormCreate
//     object Button2: TButton
//       Caption = #180#230#200#235'Excel File'
//     end
//   end
//
// Values are integers, numbers, strings ('it''s', #nnn for the byte nnn, parts
// joined side by side or with +), identifiers (clRed, True, alTop), sets
// ([fsBold]) and lists (( 'a' 'b' )). Strings are kept as the bytes written.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/SysUtils.h"

namespace platform {

struct TResourceValue {
    enum Kind : std::uint8_t { Integer, Number, Text, Ident, Set, List };
    Kind kind = Integer;
    std::int64_t integer = 0;
    double number = 0;
    String text;                        // Text and Ident
    std::vector<String> items;          // Set
    std::vector<TResourceValue> list;   // List
    int line = 0;
};

struct TResourceProperty {
    String name;  // dotted: Font.Height
    TResourceValue value;
    int line = 0;
};

struct TResourceObject {
    String name;
    String className;
    std::vector<TResourceProperty> properties;
    std::vector<TResourceObject> children;
    int line = 0;
};

// Raises Exception "<source>, line N: <what>" on malformed text.
TResourceObject ParseFormResource(const String& text, const String& source);

// Readable form of a value, for messages ("clRed", "'Demo'", "12").
String DescribeValue(const TResourceValue& value);

}  // namespace platform
