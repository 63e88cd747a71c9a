#include "app/HomePage.h"

#include <QHBoxLayout>
#include <QPixmap>
#include <QVBoxLayout>

namespace lindora {

HomePage::HomePage(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);

    auto* banner = new QLabel(QStringLiteral("Lindora"), this);
    banner->setObjectName(QStringLiteral("banner"));
    banner->setAlignment(Qt::AlignCenter);
    QFont bannerFont = banner->font();
    bannerFont.setPointSize(28);
    bannerFont.setBold(true);
    banner->setFont(bannerFont);
    banner->setStyleSheet(QStringLiteral("color: #1f4e8c;"));
    layout->addWidget(banner);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("picture"));
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(QPixmap(QStringLiteral(":/artwork/home.svg")));
    layout->addWidget(picture);

    auto* stateRow = new QHBoxLayout;
    stateRow->addStretch(1);
    auto* caption = new QLabel(QString::fromUtf8("服务器状态："), this);
    caption->setObjectName(QStringLiteral("透明标签1"));
    stateRow->addWidget(caption);
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("透明标签2"));
    m_state->setMinimumWidth(120);
    stateRow->addWidget(m_state);
    stateRow->addStretch(1);
    QFont stateFont = caption->font();
    stateFont.setPointSize(13);
    caption->setFont(stateFont);
    m_state->setFont(stateFont);
    layout->addLayout(stateRow);
    layout->addStretch(2);
}

void HomePage::setServerState(const QString& state)
{
    m_state->setText(state);
}

QString HomePage::serverState() const
{
    return m_state->text();
}

} // namespace lindora
