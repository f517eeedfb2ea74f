/*
 * Resizes and fills a row-major cell store whose stride is the column count.
 */
#include "platform/output/cell_grid.h"

#include <algorithm>

namespace tolvane::platform {

void CellGrid::Resize(int rows, int columns) {
    rows = std::max(rows, 0);
    columns = std::max(columns, 0);
    std::vector<Cell> fresh(static_cast<size_t>(rows) * columns);
    // At() indexes with the old columns_, so cells_, rows_ and columns_ may change only after this
    // copy.
    for (int y = 0; y < std::min(rows, rows_); ++y)
        for (int x = 0; x < std::min(columns, columns_); ++x)
            fresh[static_cast<size_t>(y) * columns + x] = At(x, y);
    cells_ = std::move(fresh);
    rows_ = rows;
    columns_ = columns;
}

void CellGrid::Fill(Cell c) {
    std::fill(cells_.begin(), cells_.end(), c);
}

}  // namespace tolvane::platform
