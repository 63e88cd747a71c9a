/*
 * Sizes a list's columns in one pass. The fixed columns are fitted first and their widths summed,
 * then the stretch column gets what remains of the viewport.
 */
#include "ui/ListColumns.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QScrollBar>
#include <algorithm>

namespace lindora {

void FitListColumns(QAbstractItemView* view, QHeaderView* header, const std::vector<int>& minimums,
                    const std::vector<int>& caps, int stretchColumn)
{
    // Columns past the shorter vector, or past the header's count, keep their widths.
    const int count =
        std::min({header->count(), static_cast<int>(caps.size()), static_cast<int>(minimums.size())});
    const auto fitted = [&](int column) {
        const auto c = static_cast<std::size_t>(column);
        const int wanted = std::max(header->sectionSizeHint(column), view->sizeHintForColumn(column));
        // Example: a hint of 250 with cap 200 and minimum 80 gives 200, and a hint of 40 gives 80.
        return std::max(minimums[c], std::min(wanted, caps[c]));
    };
    int used = 0;
    for (int column = 0; column < count; ++column) {
        if (column == stretchColumn || header->isSectionHidden(column)) {
            continue;
        }
        const int width = fitted(column);
        header->resizeSection(column, width);
        used += width;
    }
    if (stretchColumn >= 0 && stretchColumn < count) {
        // The view's own width, which a hidden page knows too, less a vertical scroll bar.
        const int left =
            view->maximumViewportSize().width() - view->verticalScrollBar()->sizeHint().width() - used;
        // When the fixed columns already fill the view, left goes negative and the fitted width
        // wins.
        header->resizeSection(stretchColumn, std::max(left, fitted(stretchColumn)));
    }
}

} // namespace lindora
