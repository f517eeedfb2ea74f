// The program's own screen: 80 x rows cells, each a code page 866 character and an attribute
// (background in the high nibble, foreground in the low nibble, bit 7 a bright background).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvane::platform {

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

class CellGrid {
  public:
    static constexpr int kColumns = 80;

    explicit CellGrid(int rows = 25, int columns = kColumns) { Resize(rows, columns); }

    int Rows() const { return rows_; }
    int Columns() const { return columns_; }
    // Keeps the cells of the rows both sizes have; new cells are blank grey on black.
    void Resize(int rows, int columns = kColumns);

    // 0-based; the caller checks the bounds (InGrid).
    Cell& At(int x, int y) { return cells_[static_cast<size_t>(y) * columns_ + x]; }
    const Cell& At(int x, int y) const { return cells_[static_cast<size_t>(y) * columns_ + x]; }
    bool InGrid(int x, int y) const { return x >= 0 && y >= 0 && x < columns_ && y < rows_; }
    void Fill(Cell c);

    const std::vector<Cell>& Cells() const { return cells_; }
    bool operator==(const CellGrid&) const = default;

  private:
    int rows_ = 0;
    int columns_ = 0;
    std::vector<Cell> cells_;
};

}  // namespace tolvane::platform
