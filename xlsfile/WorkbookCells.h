// One sheet's cell table as a workbook's stream holds it, built a block of
// 32 rows at a time: the block's ROW records, then its cells in order, then
// DBCELL, which points back to the first ROW and at each row's first cell.
// A complete block goes to its sink whole; the sink says where it put it, so
// that INDEX can point at each DBCELL. Internal to the worksheet module.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Biff8Records.h"
#include "CellBounds.h"
#include "CellModel.h"
#include "XLSFile.h"

namespace xlsfile::detail {

// Where a sheet's complete blocks go, in order.
class TBlockSink {
public:
    // Takes a block's bytes; dbCellAt is where its DBCELL starts in them.
    virtual void TakeBlock(const unsigned char* bytes, std::size_t size, std::size_t dbCellAt) = 0;

protected:
    ~TBlockSink() = default;
};

class TCellTable {
public:
    static constexpr std::size_t RowsPerBlock = 32;
    static constexpr std::uint32_t ColumnLimit = 256;

    // One row of the block being filled: where its cells start in the block.
    struct TRowSlot {
        std::uint32_t cellsAt = 0;
        std::uint16_t firstCol = 0, lastCol = 0;
        bool any = false;
    };

    explicit TCellTable(TBlockSink& sink) : sink_(sink) {}
    TCellTable(const TCellTable&) = delete;
    TCellTable& operator=(const TCellTable&) = delete;

    // A new sheet's table: no cell yet, the first block at row 0.
    void Start();
    // Hands on the last block; no cell may come until Start.
    void Finish();
    bool Open() const { return open_; }
    // The cells written since Start.
    const TCellBounds& Bounds() const { return bounds_; }

    // Checks that a cell may come at row, col now (its sheet open, inside the
    // worksheet, after the cells before it) and raises ECellError naming the
    // cell when not; hands on the block before when the row passes it. Takes
    // nothing of the block: Reserve does, once whatever else the cell needs
    // has not failed, so a refused cell leaves no record behind. Returns the
    // cell's row in the block, for Reserve.
    [[gnu::always_inline]] TRowSlot& Place(std::uint16_t row, std::uint16_t col) {
        if (!open_) Fail(row, col, "comes before any sheet was added");
        if (col >= ColumnLimit) FailOutside(row, col, 0xFFFF, ColumnLimit);
        if (any_ && row < lastRow_) FailRowOrder(row, col, lastRow_);
        if (row < blockStart_) FailRowOrder(row, col, blockStart_);
        if (row >= blockStart_ + RowsPerBlock) {
            FlushBlock();
            blockStart_ = row - row % RowsPerBlock;
        }
        TRowSlot& slot = rows_[row - blockStart_];
        if (slot.any && col <= slot.lastCol) FailColumnOrder(row, col, slot.lastCol);
        return slot;
    }
    // Room for the record (size bytes) of the cell Place accepted last (slot
    // its row), to be filled at once. Never raises.
    [[gnu::always_inline]] unsigned char* Reserve(TRowSlot& slot, std::uint16_t row, std::uint16_t col,
                                                  std::size_t size) {
        if (!slot.any) {
            slot.cellsAt = static_cast<std::uint32_t>(blockEnd_);
            slot.firstCol = col;
            slot.any = true;
        }
        slot.lastCol = col;
        any_ = true;
        lastRow_ = row;
        bounds_.Note(row, col);
        unsigned char* at = bytes_.get() + blockEnd_;
        blockEnd_ += size;
        return at;
    }
    // Place, then Reserve: for a cell that needs nothing else that may fail.
    [[gnu::always_inline]] unsigned char* Cell(std::uint16_t row, std::uint16_t col, std::size_t size) {
        return Reserve(Place(row, col), row, col, size);
    }

private:
    // Raises ECellError "Cell row R, column C <why>", counting from 1.
    [[noreturn, gnu::cold, gnu::noinline]] static void Fail(std::uint16_t row, std::uint16_t col, const std::string& why);
    [[noreturn, gnu::cold, gnu::noinline]] static void FailRowOrder(std::uint16_t row, std::uint16_t col,
                                                                    std::uint32_t after);
    [[noreturn, gnu::cold, gnu::noinline]] static void FailColumnOrder(std::uint16_t row, std::uint16_t col,
                                                                       std::uint16_t after);
    // Lays out the block's ROW records and DBCELL around its cells and hands
    // it to the sink; the block is emptied only once the sink took it.
    void FlushBlock();

    // A block's bytes in one buffer as the stream has them: room for the ROW
    // records in front (those of the rows it has end where its cells begin),
    // then the cells as they come, then DBCELL. A block holds at most 32 rows
    // of 256 cells.
    static constexpr std::size_t RowArea = RowsPerBlock * biff8::RowSize;
    static constexpr std::size_t BlockBytes =
        RowArea + RowsPerBlock * ColumnLimit * biff8::MaxCellSize + biff8::HeadSize + 4 + 2 * RowsPerBlock;

    TBlockSink& sink_;
    bool open_ = false;
    std::uint32_t blockStart_ = 0;
    std::array<TRowSlot, RowsPerBlock> rows_{};
    bool any_ = false;          // the block holds a cell
    std::uint32_t lastRow_ = 0;  // of the sheet's last cell, when any_
    std::unique_ptr<unsigned char[]> bytes_{new unsigned char[BlockBytes]};
    std::size_t blockEnd_ = RowArea;  // where the block's next cell goes
    TCellBounds bounds_;
};

}  // namespace xlsfile::detail
