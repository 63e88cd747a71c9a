#include "convert/ConvertPage.h"

#include "ui/PlaceholderFrame.h"

namespace lindora {

ConvertPage::ConvertPage(QWidget* parent) : QWidget(parent)
{
    BuildPlaceholderFrame(this, "外形框2", kCaption);
}

} // namespace lindora
