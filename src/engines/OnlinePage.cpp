#include "engines/OnlinePage.h"

#include "ui/PlaceholderFrame.h"

namespace lindora {

OnlinePage::OnlinePage(QWidget* parent) : QWidget(parent)
{
    BuildPlaceholderFrame(this, "外形框7", kCaption);
}

} // namespace lindora
