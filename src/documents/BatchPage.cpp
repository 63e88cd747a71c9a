/*
 * Shows only a placeholder frame titled kCaption.
 */
#include "documents/BatchPage.h"

#include "ui/PlaceholderFrame.h"

namespace lindora {

BatchPage::BatchPage(QWidget* parent) : QWidget(parent)
{
    BuildPlaceholderFrame(this, "外形框4", kCaption);
}

} // namespace lindora
