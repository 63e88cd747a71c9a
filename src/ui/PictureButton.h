#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace lindora {

// A button drawn only from pictures: the normal picture, and the hot picture while
// the mouse is over it. The button keeps a copy of its own normal picture so that
// the page navigation can show the hot picture as the normal one (the selected
// page's button stays highlighted) and give the original back later.
class PictureButton final : public QAbstractButton {
    Q_OBJECT
public:
    PictureButton(const QPixmap& normal, const QPixmap& hot, QWidget* parent = nullptr);

    // The picture shown when the mouse is not over the button.
    void setNormalPicture(const QPixmap& picture);
    const QPixmap& normalPicture() const { return m_normal; }
    const QPixmap& hotPicture() const { return m_hot; }
    const QPixmap& storedNormalPicture() const { return m_storedNormal; }
    void restoreNormalPicture() { setNormalPicture(m_storedNormal); }
    bool showsHotAsNormal() const { return m_normal.cacheKey() == m_hot.cacheKey(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPixmap m_normal;
    QPixmap m_hot;
    QPixmap m_storedNormal;
    bool m_hovered = false;
};

} // namespace lindora
