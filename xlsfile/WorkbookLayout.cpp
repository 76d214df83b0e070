#include "WorkbookLayout.h"

#include <algorithm>
#include <string>

#include "CompoundFile.h"

namespace xlsfile::detail {

TStreamPlan LayOutStream(const std::vector<TSheet>& sheets, TSharedStrings& strings, std::size_t globalsSize,
                         std::size_t eofSize, bool cellsOnSector) {
    constexpr std::size_t S = TCompoundFile::SectorSize;
    if (strings.Spilling()) {  // the records spilled start on a sector
        strings.SetPadding(0);
        strings.SetPadding((S - (globalsSize + strings.FrontSize()) % S) % S);
    }
    TStreamPlan plan;
    plan.sheetAt.resize(sheets.size());
    std::vector<std::uint16_t> spaces;
    for (int tries = 0;; ++tries) {
        std::uint64_t at = globalsSize + strings.RecordsSize() + strings.ExtSstSize() + eofSize;
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            plan.sheetAt[i] = at;
            const std::uint64_t head = SheetHeadSize(sheets[i]);
            if (i == 0) plan.cellsAt = at + head;
            at += head + sheets[i].bodyLength + SheetTailSize(sheets[i], i == 0);
        }
        plan.total = at;
        const std::uint64_t least = TCompoundFile::MinStreamLength;
        std::uint64_t need = at < least ? least - at : 0;
        if (cellsOnSector) {
            const std::uint64_t misaligned = (S - plan.cellsAt % S) % S;
            if (need > misaligned)  // whole sectors more, the cells' start aligned
                need = misaligned + (need - misaligned + S - 1) / S * S;
            else
                need = misaligned;
            if (need > 0 && need < 3) need += S;  // a string takes 3 bytes at least
        }
        if (need == 0) break;
        // Each string adds its need, or a few bytes more where it opens a
        // record or a bucket; the next round takes those in.
        if (tries == 64) throw platform::Exception("The workbook's stream could not be laid out in sectors");
        spaces.assign(need > 3 ? std::min<std::uint64_t>(need - 3, 4096) : 1, ' ');
        strings.AddUnreferenced(spaces);
    }
    if (plan.total > TCompoundFile::MaxStreamLength)
        throw platform::Exception("The workbook would be " + std::to_string(plan.total) +
                                  " bytes; a workbook holds 2 GiB at most");
    return plan;
}

}  // namespace xlsfile::detail
