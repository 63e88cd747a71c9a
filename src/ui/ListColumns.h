#pragma once

#include <vector>

class QAbstractItemView;
class QHeaderView;

namespace lindora {

// Sizes a list's columns to what they show: each column as wide as its header and
// the rows in view need, never narrower than its minimum (the width it was laid out
// with) and no wider than its cap (longer texts stay whole in their tooltip);
// the stretch column (-1: none) then takes whatever width the view has left, but
// never less than its own content up to its cap. Qt measures the rows in view and at
// most about a thousand (the header's resizeContentsPrecision), so a list of 100,000
// rows costs no more than one of a thousand.
void FitListColumns(QAbstractItemView* view, QHeaderView* header, const std::vector<int>& minimums,
                    const std::vector<int>& caps, int stretchColumn = -1);

} // namespace lindora
