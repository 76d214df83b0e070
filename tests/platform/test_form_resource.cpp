// The text form of a window's resource, as the loader reads it.
#include <gtest/gtest.h>

#include "platform/FormResource.h"

using namespace platform;

TEST(FormResource, ReadsObjectsPropertiesAndValues) {
    const String text =
        "object Form1: TForm1\n"
        "  Left = -12\n"
        "  Caption = 'It''s'#32'here' + ' too'\n"
        "  Bytes = #180#230'Excel'\n"
        "  Ratio = 1.500000000000000000\n"
        "  Visible = False\n"
        "  Style = [fsBold, fsItalic]\n"
        "  Empty = []\n"
        "  Lines.Strings = (\n"
        "    'one'\n"
        "    'two')\n"
        "  object Inner: TChart\n"
        "    object Deep: TLineSeries\n"
        "    end\n"
        "  end\n"
        "end\n";
    // The parser takes the text and a file name; the name is used only in error messages, as the
    // second test shows.
    const TResourceObject root = ParseFormResource(text, "test.dfm");
    EXPECT_EQ(root.name, "Form1");
    EXPECT_EQ(root.className, "TForm1");
    // Only the eight "Name = value" lines count as properties. The nested object blocks go to
    // children instead.
    ASSERT_EQ(root.properties.size(), 8u);
    EXPECT_EQ(root.properties[0].value.kind, TResourceValue::Integer);
    EXPECT_EQ(root.properties[0].value.integer, -12);
    // Inside quotes, '' stands for one quote, #32 adds the character with code 32 (a space), and +
    // joins the pieces into one text.
    EXPECT_EQ(root.properties[1].value.text, "It's here too");
    // #180#230 stay as the single bytes 180 and 230, written next to the quoted text.
    EXPECT_EQ(root.properties[2].value.text, "\xB4\xE6" "Excel");
    EXPECT_EQ(root.properties[3].value.kind, TResourceValue::Number);
    EXPECT_EQ(root.properties[3].value.number, 1.5);
    EXPECT_EQ(root.properties[4].value.kind, TResourceValue::Ident);
    EXPECT_EQ(root.properties[4].value.text, "False");
    EXPECT_EQ(root.properties[5].value.items, (std::vector<String>{"fsBold", "fsItalic"}));
    EXPECT_TRUE(root.properties[6].value.items.empty());
    EXPECT_EQ(root.properties[7].name, "Lines.Strings");
    ASSERT_EQ(root.properties[7].value.list.size(), 2u);
    EXPECT_EQ(root.properties[7].value.list[1].text, "two");
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].line, 12);
    ASSERT_EQ(root.children[0].children.size(), 1u);
    EXPECT_EQ(root.children[0].children[0].className, "TLineSeries");
}

TEST(FormResource, MalformedTextNamesTheLine) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"no end", "object A: TForm1\n  Left = 1\n", "r.dfm, line 3: 'end' is missing for A"},
        {"no equals", "object A: TForm1\n  Left 1\nend\n", "r.dfm, line 2: '=' is expected"},
        {"open string", "object A: TForm1\n  Caption = 'abc\nend\n", "r.dfm, line 2: unterminated string"},
        {"byte too large", "object A: TForm1\n  Caption = #300\nend\n",
         "r.dfm, line 2: '#' needs a byte value from 0 to 255"},
        {"not an object", "thing A: TForm1\nend\n", "r.dfm, line 1: 'object' is expected, not 'thing'"},
        {"trailing text", "object A: TForm1\nend\nmore\n", "r.dfm, line 3: text after the last 'end'"},
        {"bad number", "object A: TForm1\n  Left = 12x\nend\n", "r.dfm, line 2: '12x' is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ParseFormResource(c.text, "r.dfm");
            // Reached only when the parse did not throw.
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            // The whole message, file name and line included, must match exactly.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}
