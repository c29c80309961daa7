// A table as the text lays it out, each line within 80 columns.
#pragma once

#include "tables.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

// A table's columns as wide as `widths` asks, each widened to keep one
// space before its widest cell (a 1200 ms figure, a count of millions),
// then those that can give a space up do so until the table fits 80
// columns; the title line and each row, right-aligned.
std::string AlignedTable(std::span<std::size_t> widths, std::span<const char* const> titles,
    const std::vector<std::vector<std::string>>& rows);

// The statistics table's `columns` of `rows` so laid out, the request
// column `requestWidth` wide.
std::string StatisticsText(
    const std::vector<StatisticsRow>& rows, const std::vector<Stat::Column>& columns, std::size_t requestWidth);
