// Sheet names: the rules Excel keeps for them, the comparison that makes two
// names one, and the names of a split sheet's further sheets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SheetNames.h"

using namespace xlsfile;
using std::string;

namespace {

// Concatenates piece times times, so Repeat("ж", 31) is 62 bytes but 31 UTF-16 units; a times of
// zero or less gives the empty string.
string Repeat(const string& piece, int times) {
    string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The message CheckSheetName raises for name, or "" when it takes it.
string Refusal(const string& name) {
    // Only platform::Exception is caught: any other exception escapes and fails the calling test,
    // and a name that passes returns before the catch is reached.
    try {
        CheckSheetName(name);
        return "";
    } catch (const platform::Exception& e) {
        return e.what();
    }
}

// Four UTF-8 bytes, one code point and two UTF-16 units, so the tests can put a character's two
// units on either side of a limit.
const string Clef = "\xF0\x9D\x84\x9E";  // U+1D11E, a surrogate pair in UTF-16

}  // namespace

// The count is in UTF-16 units, not bytes and not visible characters: the Greek name is 22 bytes
// but 11 units, and e followed by a combining acute counts 2. A name that is not valid UTF-8 gets
// an exception instead of a count.
TEST(SheetNames, LengthIsCountedInUtf16Units) {
    struct Case {
        const char* label;
        string name;
        std::size_t units;
    };
    const Case cases[] = {
        {"ASCII", "Orders", 6},
        {"Greek, two bytes a letter", "Παραγγελίες", 11},
        {"Chinese, three bytes a character", "订单", 2},
        {"past U+FFFF: two units", Clef, 2},
        {"combining mark counts by itself", "e\xCC\x81", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(SheetNameUnits(c.name), c.units);
    }
    EXPECT_THROW(SheetNameUnits("Caf\xE9"), platform::Exception);
}

TEST(SheetNames, AcceptedNames) {
    const string accepted[] = {
        "Orders",
        "x",
        Repeat("a", 31),
        Repeat("ж", 31),             // 31 units, 62 bytes
        Repeat("a", 29) + Clef,      // the pair ends exactly at unit 31
        "Bob's orders",              // an apostrophe inside
        "Q1 (2026) - €, #, !, & ~",  // every other punctuation
        " padded ",
        "Straße",
        "订单 2026",
        "😀",
    };
    for (const string& name : accepted) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Refusal(name), "");
    }
}

TEST(SheetNames, EachRefusalNamesTheNameAndWhy) {
    struct Case {
        const char* label;
        string name;
        string message;
    };
    // The cases pin the wording and the order of the checks. The quoted name is cut to 20
    // characters plus "..." while the message still gives the full length of 40, and an encoded
    // surrogate counts as invalid UTF-8. With two refused characters only one is named, the colon
    // in C:\. A lone apostrophe is reported as a start, so the start is checked before the end. C0
    // and C1 control characters are both named by code point.
    const Case cases[] = {
        {"empty", "", "A sheet name cannot be empty: it takes 1 to 31 characters"},
        {"32 units", Repeat("a", 32),
         "The sheet name '" + Repeat("a", 32) +
             "' is 32 characters long as Excel counts them (UTF-16 units); a sheet name has at most 31"},
        {"31 characters but 32 units: the pair passes the edge", Repeat("a", 30) + Clef,
         "The sheet name '" + Repeat("a", 30) + Clef +
             "' is 32 characters long as Excel counts them (UTF-16 units); a sheet name has at most 31"},
        {"a long name is cut in the message", Repeat("Ж", 40),
         "The sheet name '" + Repeat("Ж", 20) +
             "...' is 40 characters long as Excel counts them (UTF-16 units); a sheet name has at most 31"},
        {"not UTF-8", "Caf\xE9", "The sheet name 'Caf\xE9' is not UTF-8 text"},
        {"a surrogate written in UTF-8", "a\xED\xA0\x80", "The sheet name 'a\xED\xA0\x80' is not UTF-8 text"},
        {"[", "Q[1]", "The sheet name 'Q[1]' holds [, which no sheet name may hold (nor any of [ ] : * ? / \\)"},
        {"]", "Q1]", "The sheet name 'Q1]' holds ], which no sheet name may hold (nor any of [ ] : * ? / \\)"},
        {":", "10:30", "The sheet name '10:30' holds :, which no sheet name may hold (nor any of [ ] : * ? / \\)"},
        {"*", "All*", "The sheet name 'All*' holds *, which no sheet name may hold (nor any of [ ] : * ? / \\)"},
        {"?", "Why?", "The sheet name 'Why?' holds ?, which no sheet name may hold (nor any of [ ] : * ? / \\)"},
        {"/", "In/Out", "The sheet name 'In/Out' holds /, which no sheet name may hold (nor any of [ ] : * ? / \\)"},
        {"\\ after a :", "C:\\", "The sheet name 'C:\\' holds :, which no sheet name may hold (nor any of [ ] : * ? / \\)"},
        {"backslash alone", "a\\b",
         "The sheet name 'a\\b' holds \\, which no sheet name may hold (nor any of [ ] : * ? / \\)"},
        {"a tab", "a\tb", "The sheet name 'a\tb' holds the control character U+0009, which no sheet name may hold"},
        {"a C1 control", "a\xC2\x85", "The sheet name 'a\xC2\x85' holds the control character U+0085, which no sheet name may hold"},
        {"starts with an apostrophe", "'Orders", "The sheet name ''Orders' starts with an apostrophe, which Excel refuses"},
        {"ends with an apostrophe", "Orders'", "The sheet name 'Orders'' ends with an apostrophe, which Excel refuses"},
        {"only an apostrophe", "'", "The sheet name ''' starts with an apostrophe, which Excel refuses"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Refusal(c.name), c.message);
    }
}

// Case is compared the Unicode way, and a composed é equals e plus a combining acute, yet accents
// and letters stay apart: Άλφα differs from Αλφα, and ё from е. Both spellings of ß match SS, and
// dotless ı matches I. Bytes that are not UTF-8 equal only themselves, so the two Caf/CAF names
// differ even though their ASCII letters differ only in case.
TEST(SheetNames, CaseIsIgnoredTheUnicodeWay) {
    struct Case {
        const char* label;
        string a, b;
        bool same;
    };
    const Case cases[] = {
        {"ASCII", "Orders", "ORDERS", true},
        {"German sharp s, full folding", "Straße", "STRASSE", true},
        {"German capital sharp s", "STRAẞE", "straße", true},
        {"Greek, final sigma and accents", "ΣΊΣΥΦΟΣ", "σίσυφος", true},
        {"Greek, a different accent", "Άλφα", "Αλφα", false},
        {"Cyrillic", "Заказы", "ЗАКАЗЫ", true},
        {"Cyrillic ё is not е", "Ёлка", "елка", false},
        {"composed and decomposed", "Caf\xC3\xA9", "CAFE\xCC\x81", true},
        {"dotless i maps to I as a capital", "ıd", "ID", true},
        {"Latin and Cyrillic look-alikes differ", "Cat", "Сat", false},
        {"different names", "Orders", "Order", false},
        {"a space counts", "Q 1", "Q1", false},
        {"not UTF-8: only itself", "Caf\xE9", "CAF\xC9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each pair is checked both ways round, so the comparison must give the same answer in
        // either order.
        EXPECT_EQ(SameSheetName(c.a, c.b), c.same);
        EXPECT_EQ(SameSheetName(c.b, c.a), c.same);
    }
}

// CheckSheetNames applies the single-name rules to each name and compares each name with those
// before it. The clash message quotes both names as the caller spelled them, the earlier one
// first.
TEST(SheetNames, AListRefusesTheSecondOfTwoSameNames) {
    EXPECT_NO_THROW(CheckSheetNames({"Orders", "Customers", "Orders (2)"}));
    try {
        CheckSheetNames({"Straße", "Goods", "STRASSE"});
        FAIL() << "STRASSE taken after Straße";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "The sheet names 'Straße' and 'STRASSE' are one name to Excel, which ignores case in sheet names");
    }
    // A bad name is refused whatever comes after it.
    try {
        CheckSheetNames({"Goods", "a/b", "goods"});
        FAIL() << "a/b taken";
    } catch (const platform::Exception& e) {
        // Only the fragment is matched, because the full wording of a character refusal is pinned
        // by EachRefusalNamesTheNameAndWhy.
        EXPECT_NE(std::string(e.what()).find("'a/b' holds /"), std::string::npos) << e.what();
    }
}

// AddPart numbers the further sheets from 2 and skips any number whose name the set already holds
// under the case-blind comparison. It adds the name it returns to the set. It spells the base as
// the set stored it ("ORDERS" gives "Orders (2)"), and it reads no number already in the base, so
// "A (2)" gets "A (2) (2)". In the last case S to s (9) are taken, so the parts start at S (10).
TEST(SheetNames, FurtherSheetsAreNumberedAndSkipTakenNames) {
    struct Case {
        const char* label;
        std::vector<string> given;  // the names the caller chose, in order
        string base;                // the sheet that goes on
        std::vector<string> parts;  // its further sheets' names
    };
    const Case cases[] = {
        {"plain", {"Orders"}, "Orders", {"Orders (2)", "Orders (3)", "Orders (4)"}},
        {"a given name is passed over", {"Orders", "Orders (3)"}, "Orders", {"Orders (2)", "Orders (4)", "Orders (5)"}},
        {"in any case", {"Orders", "ORDERS (2)", "orders (3)"}, "Orders", {"Orders (4)", "Orders (5)"}},
        {"by Unicode case too", {"Straße", "STRASSE (2)"}, "Straße", {"Straße (3)"}},
        {"the base keeps its own spelling, whatever the caller spells", {"Orders"}, "ORDERS", {"Orders (2)"}},
        {"a part of a given numbered name", {"A", "A (2)"}, "A (2)", {"A (2) (2)", "A (2) (3)"}},
        {"from 9 to 10 and on", {"S", "s (2)", "S (3)", "S (4)", "S (5)", "S (6)", "S (7)", "S (8)", "S (9)"}, "S",
         {"S (10)", "S (11)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh set for each case, so names left by one case cannot take numbers in another.
        TSheetNames names;
        for (const string& name : c.given) names.Add(name);
        for (const string& part : c.parts) EXPECT_EQ(names.AddPart(c.base), part);
        // Every returned part is in the set too: one name more for each AddPart.
        EXPECT_EQ(names.Names().size(), c.given.size() + c.parts.size());
    }
}

// A part must fit in 31 units, so the base is cut to 31 minus the suffix: 27 units before " (2)"
// to " (9)", 26 before " (10)". The cut moves back rather than split a surrogate pair: 26 a's and
// the Clef would end at 28, so only the a's stay, while with 25 a's the pair ends at 27 and is
// kept. It also keeps a letter with its mark and drops spaces left at the end. A letter with more
// marks than the room is still cut at 27 units, giving e and 26 marks.
TEST(SheetNames, FurtherSheetsOfALongNameCutItsBase) {
    struct Case {
        const char* label;
        string base;
        std::vector<string> parts;
    };
    const Case cases[] = {
        {"27 units and \" (2)\" fit exactly", Repeat("a", 27), {Repeat("a", 27) + " (2)"}},
        {"28 units: cut by one", Repeat("a", 28), {Repeat("a", 27) + " (2)"}},
        {"31 units, from 9 to 10 cut by one more", Repeat("b", 31),
         {Repeat("b", 27) + " (2)", Repeat("b", 27) + " (3)", Repeat("b", 27) + " (4)", Repeat("b", 27) + " (5)",
          Repeat("b", 27) + " (6)", Repeat("b", 27) + " (7)", Repeat("b", 27) + " (8)", Repeat("b", 27) + " (9)",
          Repeat("b", 26) + " (10)"}},
        {"never inside a surrogate pair", Repeat("a", 26) + Clef + "cc", {Repeat("a", 26) + " (2)"}},
        {"a pair that fits is kept", Repeat("a", 25) + Clef + "cc", {Repeat("a", 25) + Clef + " (2)"}},
        {"a letter keeps its combining mark", Repeat("a", 26) + "e\xCC\x81" + "zz", {Repeat("a", 26) + " (2)"}},
        {"Cyrillic is cut by characters, not bytes", Repeat("ж", 31), {Repeat("ж", 27) + " (2)"}},
        {"a space at the cut is dropped", Repeat("a", 25) + "  tail", {Repeat("a", 25) + " (2)"}},
        {"a letter with more marks than the room is cut after a whole character", "e" + Repeat("\xCC\x81", 30),
         {"e" + Repeat("\xCC\x81", 26) + " (2)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TSheetNames names;
        // The base must already be in the set, since AddPart refuses a base the set does not hold.
        names.Add(c.base);
        for (const string& part : c.parts) {
            const string got = names.AddPart(c.base);
            EXPECT_EQ(got, part);
            // Whatever the case, the result stays within the sheet-name limit.
            EXPECT_LE(SheetNameUnits(got), MaxSheetNameUnits);
        }
    }
}

// The first part, 27 a's and " (2)", is already taken in capitals, so AddPart moves on to " (3)"
// and keeps the same 27-unit cut.
TEST(SheetNames, ACutNameThatIsTakenTakesTheNextNumber) {
    TSheetNames names;
    const string base = Repeat("a", 30);
    names.Add(base);
    names.Add(Repeat("A", 27) + " (2)");  // what the first part would be, in other case
    EXPECT_EQ(names.AddPart(base), Repeat("a", 27) + " (3)");
}

// Contains uses the same case-blind comparison and answers false, rather than throwing, for bytes
// that are not UTF-8. Add refuses a duplicate and any name the rules refuse, and AddPart refuses a
// base that is not in the set. The final check shows that none of the refused calls left a name
// behind.
TEST(SheetNames, TheSetRefusesWhatTheRulesRefuse) {
    TSheetNames names;
    names.Add("Orders");
    EXPECT_TRUE(names.Contains("oRDERS"));
    EXPECT_FALSE(names.Contains("Orders2"));
    EXPECT_FALSE(names.Contains("Caf\xE9"));
    EXPECT_THROW(names.Add("ORDERS"), platform::Exception);
    EXPECT_THROW(names.Add("x:y"), platform::Exception);
    try {
        names.AddPart("Customers");
        FAIL() << "a part of a sheet that is not there";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "No sheet is named 'Customers' to go on after");
    }
    EXPECT_EQ(names.Names(), std::vector<string>{"Orders"});
}
