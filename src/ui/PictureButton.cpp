/*
 * Paints a QAbstractButton from pixmaps alone. Enter and leave events track the hover and repaint,
 * and paintEvent picks the hot pixmap while the button is hovered or pressed, else the normal one.
 */
#include "ui/PictureButton.h"

#include <QPainter>

namespace lindora {

// m_storedNormal is taken only here and setNormalPicture leaves it alone, so restoreNormalPicture
// returns to the constructor's picture.
PictureButton::PictureButton(const QPixmap& normal, const QPixmap& hot, QWidget* parent)
    : QAbstractButton(parent), m_normal(normal), m_hot(hot), m_storedNormal(normal)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void PictureButton::setNormalPicture(const QPixmap& picture)
{
    m_normal = picture;
    update();
}

QSize PictureButton::sizeHint() const
{
    return m_normal.deviceIndependentSize().toSize();
}

void PictureButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap& picture = (m_hovered || isDown()) ? m_hot : m_normal;
    painter.drawPixmap(rect(), picture);
}

void PictureButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace lindora
