// SPDX-License-Identifier: GPL-3.0-or-later
// Compile-time checks of the option table against OptionId and the product's parameters.

#include "host/cli/OptionTable.h"

#include "product/Parameters.h"

namespace {

constexpr bool sameText(const char* a, const char* b)
{
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Each row sits at its id's place, so that optionRow(id) is an index.
constexpr bool rowsInIdOrder()
{
    for (std::size_t row = 0; row < kOptionCount; ++row)
        if (static_cast<std::size_t>(kOptionTable[row].id) != row)
            return false;
    return true;
}
static_assert(rowsInIdOrder(), "kOptionTable lists the options in OptionId's order");

// The parameter options are the product's: --drive for DRIVE ... --master for MASTER.
constexpr bool parameterOptionsAreTheProducts()
{
    for (int index = 0; index < kNumParams; ++index) {
        const char* longName = kOptionTable[static_cast<std::size_t>(OptionId::kDrive) + index].longName;
        if (longName[0] != '-' || longName[1] != '-' || !sameText(longName + 2, kParameters[index].option))
            return false;
    }
    return static_cast<int>(OptionId::kMaster) - static_cast<int>(OptionId::kDrive) + 1 == kNumParams;
}
static_assert(parameterOptionsAreTheProducts(), "one option per parameter of product/Parameters.h, in its order");
// The help of --drive states the range and the default.
static_assert(kParameterMinimum == 0.0 && kParameterMaximum == 1.0 && kParameterDefault == 0.5,
              "the help of the settings options says 0 to 1, default 0.5");

}  // namespace

std::vector<OptionEntry> optionEntries(CommandBit command)
{
    std::vector<const OptionRow*> rows;
    for (const OptionRow& option : kOptionTable)
        if (option.id != OptionId::kEndOfOptions)
            rows.push_back(&option);
    rows.push_back(&optionRow(OptionId::kEndOfOptions));
    std::vector<OptionEntry> entries;
    for (const OptionRow* row : rows) {
        if ((row->commands & command) == 0)
            continue;
        if (row->help == nullptr && !entries.empty())
            entries.back().rows.push_back(row);
        else
            entries.push_back({{row}, row->help});
    }
    return entries;
}
