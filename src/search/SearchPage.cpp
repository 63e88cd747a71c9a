#include "search/SearchPage.h"

#include "ui/PlaceholderFrame.h"

namespace lindora {

SearchPage::SearchPage(QWidget* parent) : QWidget(parent)
{
    BuildPlaceholderFrame(this, "外形框5", kCaption);
}

} // namespace lindora
