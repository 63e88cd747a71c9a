#include "app/SettingsPage.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace lindora {

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("外形框6"));
    frame->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(frame);
    auto* inner = new QVBoxLayout(frame);
    auto* caption = new QLabel(QString::fromUtf8(kCaption), frame);
    caption->setObjectName(QStringLiteral("caption"));
    caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont font = caption->font();
    font.setPointSize(16);
    caption->setFont(font);
    inner->addWidget(caption);
    inner->addStretch(1);
}

} // namespace lindora
