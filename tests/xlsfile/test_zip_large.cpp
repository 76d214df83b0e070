// The ZIP container past 4 GiB: an entry of more than 4 GiB of zeros (they
// deflate to about 4 MiB) between two small ones, read back by python's
// zipfile, which streams it through, checking its size and CRC-32; the ZIP64
// records stand at that entry alone. Labelled "long": it takes about a
// minute (deflating and then inflating 4 GiB).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DeflatedPart.h"
#include "TestSupport.h"
#include "ZipWriter.h"
#include "platform/Classes.h"

using xlsfile::detail::TDeflatedPart;
using xlsfile::detail::TZipWriter;

namespace {

void AddText(TZipWriter& zip, TDeflatedPart& part, const char* name, const std::string& text) {
    part.Reset();
    part.Put(text);
    part.Finish(true);
    zip.AddEntry(name, {&part});
}

TEST(ZipWriter, AnEntryPast4GiBGetsZip64ThereAlone) {
    constexpr std::uint64_t Size = (std::uint64_t{4} << 30) + (1u << 20) + 17;  // past 4 GiB, not a whole buffer
    testsupport::TempDir dir;
    const std::string file = dir.File("large.zip");
    {
        platform::TFileStream stream(file);
        TZipWriter zip(stream, xlsfile::detail::DosTimeOf(1700000000));
        TDeflatedPart part;
        AddText(zip, part, "before.txt", "before");
        part.Reset();
        for (std::uint64_t left = Size; left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, TDeflatedPart::BufferSize));
            std::memset(part.Room(n), 0, n);
            part.Advance(n);
            left -= n;
        }
        part.Finish(true);
        ASSERT_EQ(part.Size(), Size);
        ASSERT_LT(part.CompressedSize(), TZipWriter::Max32);  // only the size needs ZIP64
        zip.AddEntry("zeros.bin", {&part});
        AddText(zip, part, "after.txt", "after");
        zip.Finish();
        stream.Commit();
    }
    const testsupport::ProgramResult r =
        testsupport::RunProgram({"/usr/bin/python3", XLS_TEST_TOOLS_DIR "/xlsx_check.py", "entry", file, "zeros.bin",
                                 std::to_string(Size)});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "read zeros.bin " + std::to_string(Size) +
                         "\nzip64 central zeros.bin\nzip64 local zeros.bin (version 4.5)\n");
    EXPECT_EQ(r.status, 0);
    const testsupport::ProgramResult small = testsupport::RunProgram(
        {"/usr/bin/python3", "-c",
         "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nprint(z.read('before.txt').decode(), "
         "z.read('after.txt').decode())",
         file});
    EXPECT_EQ(small.out, "before after\n");
}

}  // namespace
