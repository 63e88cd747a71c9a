/*
 * Fills a page with one named child widget through a margin-free vertical layout that the page
 * owns.
 */
#include "ui/PageFrame.h"

#include <QVBoxLayout>

namespace lindora {

QWidget* AddPageFrame(QWidget* page, const char* frameName)
{
    auto* frame = new QWidget(page);
    frame->setObjectName(QString::fromUtf8(frameName));
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    return frame;
}

} // namespace lindora
