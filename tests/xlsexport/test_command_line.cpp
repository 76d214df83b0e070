// The tool's command line: the one-query forms as they were, the form of
// several sheets (--sheet NAME QUERY [PARAMETER ...] ...), each bad command
// line's message; read in-process, and as the program says it.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "TestSupport.h"
#include "ToolSupport.h"

using std::string;
using std::vector;
using xlsexport::TArguments;
using xlsexport::TParsed;

namespace {

// ReadCommandLine over these words (the program's name put first).
TParsed Read(const vector<string>& words, TArguments& args, string& problem) {
    // Builds a real argv for ReadCommandLine. owned keeps the words alive, and it must not grow
    // once the loop below has taken pointers into its strings, or those pointers would dangle.
    vector<string> owned{"xlsexport"};
    owned.insert(owned.end(), words.begin(), words.end());
    vector<char*> argv;
    // string::data() gives a writable char* here, the type a main-style argv holds.
    for (string& word : owned) argv.push_back(word.data());
    // A closing null, as argv[argc] is in a real main.
    argv.push_back(nullptr);
    // argc counts owned, not argv, so the closing null is left out. For example, words {"a", "b"}
    // give argc 3: "xlsexport", "a", "b".
    return xlsexport::ReadCommandLine(static_cast<int>(owned.size()), argv.data(), args, problem);
}

// Used for sheet names at and past the length limit. Repeat("ж", 31) is 62 bytes of UTF-8 but 31
// UTF-16 units, so the limit is counted in units, not bytes.
string Repeat(const string& piece, int times) {
    string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The sheet a case expects: its name, its query and its parameters in the order given.
struct Sheet {
    string name, query;
    vector<string> params;
};

// Lets a parsed sheet be checked against an expected one field by field. Vector equality checks
// size and order, so a parameter that is missing, added or moved fails the check.
bool operator==(const xlsexport::TSheetArguments& a, const Sheet& b) {
    return a.name == b.name && a.query == b.query && a.params == b.params;
}

}  // namespace

// The two one-query forms: SOURCE QUERY OUTPUT [PARAMETER ...], and -f FILE SOURCE OUTPUT
// [PARAMETER ...].
TEST(CommandLine, TheOneQueryFormsReadAsBefore) {
    {
        TArguments args;
        string problem;
        // A PARAMETER "--sheet" after QUERY OUTPUT stays a parameter: this form is as it was.
        ASSERT_EQ(Read({"shop.db", "SELECT ?, ?", "out.xls", "-1", "--sheet"}, args, problem), TParsed::Run) << problem;
        EXPECT_EQ(args.source, "shop.db");
        EXPECT_EQ(args.query, "SELECT ?, ?");
        EXPECT_EQ(args.output, "out.xls");
        // Every word after OUTPUT is a parameter, kept in order, even one that looks like an
        // option.
        EXPECT_EQ(args.params, (vector<string>{"-1", "--sheet"}));
        // An empty sheets list is what marks the one-query form; the several-sheet form fills it
        // instead.
        EXPECT_TRUE(args.sheets.empty());
        EXPECT_FALSE(args.queriesSheet);
    }
    {
        TArguments args;
        string problem;
        // With -f the query comes from the file, so the second positional word is OUTPUT and "7"
        // is the first parameter.
        ASSERT_EQ(Read({"-f", "q.sql", "shop.db", "out.xls", "7"}, args, problem), TParsed::Run) << problem;
        EXPECT_EQ(args.queryFile, "q.sql");
        EXPECT_EQ(args.output, "out.xls");
        EXPECT_EQ(args.params, vector<string>{"7"});
        EXPECT_TRUE(args.sheets.empty());
    }
}

TEST(CommandLine, SeveralSheetsEachWithItsQueryAndParameters) {
    struct Case {
        const char* label;
        vector<string> words;
        vector<Sheet> sheets;
        bool queriesSheet;
    };
    // Each case gives the words after the program name and the sheets expected from them, in
    // order. A sheet's parameters run up to the next --sheet or the end of the line.
    const Case cases[] = {
        {"one sheet",
         {"shop.db", "week.xls", "--sheet", "Orders", "SELECT * FROM orders WHERE day >= ?", "2026-12-07"},
         {{"Orders", "SELECT * FROM orders WHERE day >= ?", {"2026-12-07"}}},
         false},
        {"three sheets, the parameters of each up to the next --sheet",
         {"shop.db", "week.xls", "--sheet", "Orders", "SELECT ?, ?", "1", "2", "--sheet", "Customers", "SELECT 1",
          "--sheet", "Top goods", "SELECT ?", "10"},
         {{"Orders", "SELECT ?, ?", {"1", "2"}}, {"Customers", "SELECT 1", {}}, {"Top goods", "SELECT ?", {"10"}}},
         false},
        {"parameters that look like options are values",
         {"shop.db", "out.xls", "--sheet", "A", "SELECT ?, ?, ?", "-1", "--split", ""},
         {{"A", "SELECT ?, ?, ?", {"-1", "--split", ""}}},
         false},
        {"options before SOURCE, -- ending them",
         {"--queries-sheet", "-q", "--split", "--", "shop.db", "out.xls", "--sheet", "A", "q"},
         {{"A", "q", {}}},
         true},
        {"one query from standard input",
         {"shop.db", "out.xls", "--sheet", "A", "-", "--sheet", "B", "q"},
         {{"A", "-", {}}, {"B", "q", {}}},
         false},
        {"Queries is a name like another without --queries-sheet",
         {"shop.db", "out.xls", "--sheet", "Queries", "q"},
         {{"Queries", "q", {}}},
         false},
        {"Unicode names, 31 units",
         {"shop.db", "out.xls", "--sheet", "Παραγγελίες", "q1", "--sheet", "Заказы", "q2", "--sheet", "Straße", "q3",
          "--sheet", Repeat("ж", 31), "q4"},
         {{"Παραγγελίες", "q1", {}}, {"Заказы", "q2", {}}, {"Straße", "q3", {}}, {Repeat("ж", 31), "q4", {}}},
         false},
    };
    for (const Case& c : cases) {
        // Tags any failure with the case's label, so the failing case in the table can be found.
        SCOPED_TRACE(c.label);
        TArguments args;
        string problem;
        ASSERT_EQ(Read(c.words, args, problem), TParsed::Run) << problem;
        EXPECT_EQ(problem, "");
        EXPECT_EQ(args.source, "shop.db");
        // OUTPUT is the word after SOURCE. Most cases start with SOURCE, so OUTPUT is words[1].
        // The one case with queriesSheet set has four option words first ("--queries-sheet", "-q",
        // "--split", "--"), which puts OUTPUT at words[5]. A new case with options but without
        // --queries-sheet would need its own index here.
        EXPECT_EQ(args.output, c.words[c.queriesSheet ? 5 : 1]);
        // In the several-sheet form the one-query fields stay empty; each sheet holds its own
        // query and parameters.
        EXPECT_EQ(args.query, "");
        EXPECT_TRUE(args.params.empty());
        // ASSERT rather than EXPECT, so the loop below never indexes past the shorter list.
        ASSERT_EQ(args.sheets.size(), c.sheets.size());
        for (std::size_t i = 0; i < c.sheets.size(); ++i) EXPECT_TRUE(args.sheets[i] == c.sheets[i]) << "sheet " << i;
        EXPECT_EQ(args.queriesSheet, c.queriesSheet);
    }
}

// --format COLUMN=CODE, --link COLUMN and --filter, held for the export:
// a COLUMN of digits is a number, any other a heading's name; the first =
// ends COLUMN, so a CODE may hold = itself.
TEST(CommandLine, FormatsLinksAndTheFilterAreHeldInTheirOrder) {
    TArguments args;
    string problem;
    // --filter takes no value, so "shop.db" after it is SOURCE. The words after the options are in
    // the one-query order: SOURCE QUERY OUTPUT.
    ASSERT_EQ(Read({"--format", "price=#,##0.00", "--format", "3=[>=100][Red]0;[=0]\"none\"", "--link", "url",
                    "--format", "a=[=1]0.0%;0", "--link", "007", "--filter", "shop.db", "SELECT 1", "out.xls"},
                   args, problem),
              TParsed::Run)
        << problem;
    ASSERT_EQ(args.formats.size(), 3u);
    EXPECT_EQ(args.formats[0].column.name, "price");
    // A COLUMN given by heading name leaves the number at 0; a column given by number leaves the
    // name empty.
    EXPECT_EQ(args.formats[0].column.number, 0u);
    EXPECT_EQ(args.formats[0].code, "#,##0.00");
    EXPECT_EQ(args.formats[1].column.name, "");
    EXPECT_EQ(args.formats[1].column.number, 3u);
    // Only the first = splits COLUMN from CODE, so the =, quotes and brackets later in the code
    // are kept as written.
    EXPECT_EQ(args.formats[1].code, "[>=100][Red]0;[=0]\"none\"");
    EXPECT_EQ(args.formats[2].column.name, "a");
    EXPECT_EQ(args.formats[2].code, "[=1]0.0%;0");
    ASSERT_EQ(args.links.size(), 2u);
    EXPECT_EQ(args.links[0].name, "url");
    // "007" is read as the number 7: leading zeros don't make it a name.
    EXPECT_EQ(args.links[1].number, 7u);
    EXPECT_TRUE(args.filter);
    // A fresh TArguments shows the defaults when no option is given; problem is reused because a
    // successful read is expected to leave it empty.
    TArguments none;
    ASSERT_EQ(Read({"shop.db", "SELECT 1", "out.xls"}, none, problem), TParsed::Run) << problem;
    EXPECT_TRUE(none.formats.empty());
    EXPECT_TRUE(none.links.empty());
    EXPECT_FALSE(none.filter);
}

TEST(CommandLine, EachBadCommandLineIsNamedOnOneLine) {
    struct Case {
        const char* label;
        vector<string> words;
        string problem;
    };
    // Short names, so each case fits on a line or two.
    const string db = "shop.db", out = "out.xls", sheet = "--sheet";
    // Each case must be refused with exactly this message. Where a command line has several
    // problems, the message shows which one is reported first, as in the case of a bad name before
    // a second "-".
    const Case cases[] = {
        {"--sheet alone", {db, out, sheet}, "--sheet needs a NAME and a QUERY"},
        {"no QUERY", {db, out, sheet, "A"}, "--sheet 'A' needs a QUERY after its name"},
        {"the next --sheet where the QUERY should be", {db, out, sheet, "A", sheet, "B", "q"},
         "--sheet 'A' needs a QUERY after its name"},
        {"a last --sheet alone", {db, out, sheet, "A", "q", sheet}, "--sheet needs a NAME and a QUERY"},
        {"--sheet=NAME", {db, out, "--sheet=A", "q"}, "--sheet takes its NAME as the next argument: --sheet NAME QUERY"},
        {"a word that is not --sheet", {db, out, "--sheets", "A", "q"}, "--sheet must start each sheet: '--sheets' follows OUTPUT"},
        {"an empty OUTPUT", {db, "", sheet, "A", "q"}, "OUTPUT is empty: name the worksheet file to write"},
        {"-f with --sheet", {"-f", "q.sql", db, out, sheet, "A", "q"},
         "-f gives the query of the one-query form; with --sheet each sheet gives its QUERY (- reads it from standard input)"},
        {"two queries from standard input", {db, out, sheet, "A", "-", sheet, "B", "q", sheet, "C", "-"},
         "Only one QUERY can be read from standard input, but the sheets 'A' and 'C' both give -"},
        {"an empty NAME", {db, out, sheet, "", "q"}, "A sheet name cannot be empty: it takes 1 to 31 characters"},
        {"32 units", {db, out, sheet, Repeat("x", 32), "q"},
         "The sheet name '" + Repeat("x", 32) +
             "' is 32 characters long as Excel counts them (UTF-16 units); a sheet name has at most 31"},
        {"a forbidden character", {db, out, sheet, "Q1/Q2", "q"},
         "The sheet name 'Q1/Q2' holds /, which no sheet name may hold (nor any of [ ] : * ? / \\)"},
        {"an apostrophe first", {db, out, sheet, "'quoted", "q"},
         "The sheet name ''quoted' starts with an apostrophe, which Excel refuses"},
        {"the same name in other case, Cyrillic", {db, out, sheet, "Заказы", "q", sheet, "ЗАКАЗЫ", "q"},
         "The sheet names 'Заказы' and 'ЗАКАЗЫ' are one name to Excel, which ignores case in sheet names"},
        {"the same name, German", {db, out, sheet, "Straße", "q", sheet, "Goods", "q", sheet, "STRASSE", "q"},
         "The sheet names 'Straße' and 'STRASSE' are one name to Excel, which ignores case in sheet names"},
        {"the same name, Greek", {db, out, sheet, "Σίσυφος", "q", sheet, "ΣΊΣΥΦΟΣ", "q"},
         "The sheet names 'Σίσυφος' and 'ΣΊΣΥΦΟΣ' are one name to Excel, which ignores case in sheet names"},
        {"Queries taken with --queries-sheet", {"--queries-sheet", db, out, sheet, "A", "q", sheet, "queries", "q"},
         "The sheet name 'queries' is the queries sheet's (--queries-sheet): choose another"},
        {"a name is checked before a later QUERY's problem", {db, out, sheet, "a:b", "-", sheet, "B", "-"},
         "The sheet name 'a:b' holds :, which no sheet name may hold (nor any of [ ] : * ? / \\)"},
        {"--sheet before SOURCE", {sheet, "A", "q", db, out},
         "--sheet comes after SOURCE OUTPUT: SOURCE OUTPUT --sheet NAME QUERY [PARAMETER ...]"},
        {"an option after SOURCE OUTPUT", {db, out, "--queries-sheet", sheet, "A", "q"},
         "--queries-sheet is an option: options come before SOURCE"},
        {"an option with its value after SOURCE OUTPUT", {db, out, "--layout=classic", sheet, "A", "q"},
         "--layout=classic is an option: options come before SOURCE"},
        {"too few arguments", {db, out}, "missing OUTPUT after QUERY"},
        {"--format without =", {"--format", "price", db, "q", out}, "--format takes COLUMN=CODE: 'price' has no ="},
        {"--format without COLUMN", {"--format", "=0.00", db, "q", out}, "--format '=0.00' names no COLUMN"},
        {"--format without CODE", {"--format", "price=", db, "q", out}, "--format 'price=' gives no CODE after ="},
        {"--format of column 0", {"--format", "0=0.00", db, "q", out}, "--format '0=0.00': columns count from 1"},
        {"--format past the last column", {"--format", "16385=0", db, "q", out},
         "--format '16385=0': a sheet has at most 16384 columns"},
        {"--format, an unbalanced quote", {"--format", "price=0.00\"", db, "q", out},
         "--format 'price=0.00\"': '0.00\"' is no number format code: unbalanced quote"},
        {"--format, five sections", {"--format", "2=0;0;0;@;0", db, "q", out},
         "--format '2=0;0;0;@;0': '0;0;0;@;0' is no number format code: more than four sections"},
        {"--format, an unknown colour", {"--format", "n=[Purple]0", db, "q", out},
         "--format 'n=[Purple]0': '[Purple]0' is no number format code: unknown colour [Purple]"},
        {"--format, one column twice", {"--format", "n=0", "--format", "n=0.0", db, "q", out},
         "--format gives the column 'n' twice"},
        {"--link without COLUMN", {"--link", "", db, "q", out}, "--link '' names no COLUMN"},
        {"--link of column 0", {"--link", "00", db, "q", out}, "--link '00': columns count from 1"},
        {"--link, one column twice", {"--link", "url", "--link", "url", db, "q", out},
         "--link gives the column 'url' twice"},
        {"--filter without the heading", {"--filter", "--no-heading", db, "q", out},
         "--filter puts its buttons on the heading, which --no-heading leaves out"},
        {"--format in the portable layout", {"--layout", "portable", "--format", "1=0", db, "q", out},
         "--format applies to the workbook and xlsx layouts only, not the portable layout"},
        {"--link in the classic layout", {"--link", "1", "--layout=classic", db, "q", out},
         "--link applies to the workbook and xlsx layouts only, not the classic layout"},
        {"--filter with a code page", {"--filter", "--codepage", "1252", db, "q", out},
         "--filter applies to the workbook and xlsx layouts only, not the portable layout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TArguments args;
        string problem;
        // Wrong is the result for a bad command line. Run and Wrong are the two results these
        // tests see.
        EXPECT_EQ(Read(c.words, args, problem), TParsed::Wrong);
        EXPECT_EQ(problem, c.problem);
        // The message must be a single line: the program prints it after "xlsexport: " and follows
        // it with its own newline and TryHelp, as the next test checks.
        EXPECT_EQ(problem.find('\n'), string::npos);
    }
}

TEST(CommandLine, ASheetsQueryOfDashIsReadFromStandardInput) {
    TArguments args;
    string problem;
    // "7" comes after sheet B's query "-", so it is B's parameter; sheet A has none.
    ASSERT_EQ(Read({"shop.db", "out.xls", "--sheet", "A", "SELECT 1", "--sheet", "B", "-", "7"}, args, problem),
              TParsed::Run)
        << problem;
    std::istringstream input("SELECT name\nFROM goods WHERE id = ?\n");
    // Points std::cin at the string for the two ReadQuery calls below and keeps the old buffer to
    // put back. It is put back before the checks, because input is destroyed at the end of the
    // test and cin must not be left reading from it.
    std::streambuf* const before = std::cin.rdbuf(input.rdbuf());
    // Sheet A's query is given inline, so ReadQuery returns it as it is, without reading the
    // input.
    const string first = xlsexport::ReadQuery(args.sheets[0]);
    // The "-" query takes the whole of standard input.
    const string second = xlsexport::ReadQuery(args.sheets[1]);
    std::cin.rdbuf(before);
    EXPECT_EQ(first, "SELECT 1");
    EXPECT_EQ(second, "SELECT name\nFROM goods WHERE id = ?\n");  // as given, line breaks and all
    EXPECT_EQ(args.sheets[1].params, vector<string>{"7"});
}

// As the program says it: status 2, the line saying what is wrong, then the
// pointer to --help (the help itself only for --help, on standard output);
// nothing read or written (the SQLite file does not exist and is never
// opened).
TEST(CommandLine, TheProgramRefusesBeforeAnythingRuns) {
    testsupport::TempDir dir;
    // Neither file exists before the run. They are checked once after all cases, so a file created
    // by any one case would show.
    const string db = dir.File("absent.db"), out = dir.File("out.xls");
    struct Case {
        const char* label;
        vector<string> words;
        string line;
    };
    // Unlike the in-process messages, these lines include the "xlsexport: " prefix the program
    // adds to every message.
    const Case cases[] = {
        {"nothing", {}, "xlsexport: missing SOURCE, QUERY and OUTPUT"},
        {"SOURCE alone", {db}, "xlsexport: missing QUERY and OUTPUT after SOURCE"},
        {"no OUTPUT", {db, "SELECT 1"}, "xlsexport: missing OUTPUT after QUERY"},
        {"-f and SOURCE alone", {"-f", "q.sql", db}, "xlsexport: missing OUTPUT after SOURCE"},
        {"an unknown option", {"--bogus", db, "SELECT 1", out}, "xlsexport: unknown option --bogus"},
        {"an unknown short option in a cluster", {"-qx", db, "SELECT 1", out}, "xlsexport: unknown option -x"},
        {"an option missing its value", {"--layout"}, "xlsexport: --layout needs a value"},
        {"a bad --split=N", {"--split=many", db, "SELECT 1", out},
         "xlsexport: --split=N takes a number of records from 1 to 65535 for the workbook layout, not many"},
        {"an empty --split=", {"--split=", db, "SELECT 1", out}, "xlsexport: --split= needs a number of records"},
        {"a --sheet without its query", {db, out, "--sheet", "Orders"},
         "xlsexport: --sheet 'Orders' needs a QUERY after its name"},
        {"a duplicate name", {db, out, "--sheet", "Orders", "SELECT 1", "--sheet", "ORDERS", "SELECT 2"},
         "xlsexport: The sheet names 'Orders' and 'ORDERS' are one name to Excel, which ignores case in sheet names"},
        // The portable and classic layouts write one sheet a file.
        {"several sheets in the portable layout", {"--layout", "portable", db, out, "--sheet", "A", "SELECT 1"},
         "xlsexport: --sheet writes several sheets to one file, which the portable layout cannot hold: it has one "
         "sheet a file"},
        {"several sheets in the classic layout", {"--layout", "classic", db, out, "--sheet", "A", "SELECT 1"},
         "xlsexport: --sheet writes several sheets to one file, which the classic layout cannot hold: it has one "
         "sheet a file"},
        {"a queries sheet in the portable layout", {"--layout", "portable", "--queries-sheet", db, "SELECT 1", out},
         "xlsexport: --queries-sheet adds a sheet, which the portable layout cannot hold: it has one sheet a file"},
        {"a --format CODE that is no number format code", {"--format", "total=0.00 EUR", db, "SELECT 1", out},
         "xlsexport: --format 'total=0.00 EUR': '0.00 EUR' is no number format code: the letter E must be quoted or "
         "escaped (an exponent is E+ or E-)"},
        {"a --link in the portable layout", {"--layout", "portable", "--link", "url", db, "SELECT 1", out},
         "xlsexport: --link applies to the workbook and xlsx layouts only, not the portable layout"},
        {"a control character is shown by its code point", {db, out, "--sheet", "a\x1b[2Jb", "SELECT 1"},
         "xlsexport: The sheet name 'aU+001B[2Jb' holds [, which no sheet name may hold (nor any of [ ] : * ? / \\)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // XLSEXPORT is the tool's path, put first as argv[0].
        vector<string> argv{XLSEXPORT};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        const testsupport::ProgramResult r = testsupport::RunProgram(argv);
        // Status 2 for every command line that is refused.
        EXPECT_EQ(r.status, 2);
        // The exact error output: the one line, a newline, then the pointer to --help, and nothing
        // more.
        EXPECT_EQ(r.err, c.line + "\n" + testsupport::TryHelp);
        // Nothing goes to standard output on a refusal; the help is printed there only for --help.
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(testsupport::PathExists(db));
    EXPECT_FALSE(testsupport::PathExists(out));
}

TEST(CommandLine, TheHelpShowsTheFormOfSeveralSheets) {
    // --help succeeds with status 0 and prints the help on standard output.
    const testsupport::ProgramResult help = testsupport::RunProgram({XLSEXPORT, "--help"});
    ASSERT_EQ(help.status, 0);
    // Only these pieces must appear, each anywhere in the help, so the rest of the text can change
    // without breaking the test. The piece split over two lines pins where the help breaks that
    // sentence.
    for (const char* shown : {
             "xlsexport [OPTIONS] SOURCE OUTPUT --sheet NAME QUERY [PARAMETER ...]\n",
             "(so no PARAMETER can be\n             the word --sheet)",
             "--sheet Orders 'SELECT * FROM orders WHERE day >= ?' 2026-12-07 \\\n",
             "NAME (2), NAME (3)",
             "  --queries-sheet ",
         }) {
        SCOPED_TRACE(shown);
        // On failure, prints the whole help next to the missing piece.
        EXPECT_NE(help.out.find(shown), string::npos) << help.out;
    }
}
