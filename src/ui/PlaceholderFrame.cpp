/*
 * Builds a placeholder page: a styled panel named frameName fills the page's layout. Inside it, a
 * 16-point caption sits centred at the top, held there by a stretch below it that takes the spare
 * height.
 */
#include "ui/PlaceholderFrame.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace lindora {

void BuildPlaceholderFrame(QWidget* page, const char* frameName, const char* caption)
{
    auto* layout = new QVBoxLayout(page);
    auto* frame = new QFrame(page);
    frame->setObjectName(QString::fromUtf8(frameName));
    frame->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(frame);
    auto* inner = new QVBoxLayout(frame);
    auto* label = new QLabel(QString::fromUtf8(caption), frame);
    label->setObjectName(QStringLiteral("caption"));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont font = label->font();
    font.setPointSize(16);
    label->setFont(font);
    inner->addWidget(label);
    inner->addStretch(1);
}

} // namespace lindora
