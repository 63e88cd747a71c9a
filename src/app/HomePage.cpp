/*
 * Builds the first page: a name banner, a picture and a row of two service states. The dictionary
 * state is pushed in from outside through setServerState. The translation server state comes from
 * checkTranslationServer, which runs ServiceAnswers on the WorkerJob thread and queues the answer
 * back to the UI thread. There showTranslationServerState clears m_checking and shows the result.
 * m_checking turns checks asked for while one is running into that one check.
 */
#include "app/HomePage.h"

#include "app/ServiceProbe.h"

#include <QHBoxLayout>
#include <QPixmap>
#include <QVBoxLayout>

namespace lindora {

namespace {

// showState compares a state against kFailed's exact text, so only that text turns red; kConnected
// is shown in the default colour.
constexpr const char* kConnected = "连接成功";
constexpr const char* kFailed = "连接失败";

// A state that tells of a failure stands out in red.
void showState(QLabel* label, const QString& state)
{
    label->setText(state);
    // An empty style sheet clears the red left over from an earlier failure when the next state
    // arrives.
    label->setStyleSheet(state == QString::fromUtf8(kFailed) ? QStringLiteral("color: #c00000;") : QString());
}

} // namespace

// The settings are held by reference and read again at each check, so they must outlive the page.
HomePage::HomePage(TranslationSettings& settings, int translationPort, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_translationPort(translationPort)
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
    // The picture comes from the compiled-in resources; a missing resource gives a null pixmap and
    // an empty label rather than an error.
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
    stateRow->addSpacing(24);
    auto* translationCaption = new QLabel(QString::fromUtf8("翻译服务器："), this);
    translationCaption->setObjectName(QStringLiteral("透明标签3"));
    stateRow->addWidget(translationCaption);
    // The label starts with its own waiting text, which stays until the first check's result
    // replaces it.
    m_translationState = new QLabel(QString::fromUtf8("连接中"), this);
    m_translationState->setObjectName(QStringLiteral("透明标签4"));
    m_translationState->setMinimumWidth(120);
    stateRow->addWidget(m_translationState);
    stateRow->addStretch(1);
    QFont stateFont = caption->font();
    stateFont.setPointSize(13);
    // All four labels in the row share one font, so the captions and their states line up at the
    // same size.
    for (QLabel* label : {caption, m_state, translationCaption, m_translationState}) {
        label->setFont(stateFont);
    }
    layout->addLayout(stateRow);
    layout->addStretch(2);
}

void HomePage::setServerState(const QString& state)
{
    showState(m_state, state);
}

QString HomePage::serverState() const
{
    return m_state->text();
}

QString HomePage::translationServerState() const
{
    return m_translationState->text();
}

void HomePage::checkTranslationServer()
{
    // A check is already running, and its answer will be shown, so this request is folded into it.
    if (m_checking) {
        return;
    }
    m_checking = true;
    m_check.start(
        [this, address = m_settings.serverAddress(), port = m_translationPort](std::stop_token stop) {
            const bool answers = ServiceAnswers(address, port, kServiceProbeLimit, stop);
            // A stopped job, as when the page is being destroyed, returns without posting anything
            // back.
            if (stop.stop_requested()) {
                return;
            }
            // The answer is queued to the UI thread, so the label and m_checking only ever change
            // there.
            QMetaObject::invokeMethod(
                this, [this, answers] { showTranslationServerState(answers); }, Qt::QueuedConnection);
        });
}

void HomePage::showTranslationServerState(bool answers)
{
    // The flag is cleared before the label is updated, so the next keep-alive may start a fresh
    // check.
    m_checking = false;
    showState(m_translationState, QString::fromUtf8(answers ? kConnected : kFailed));
}

} // namespace lindora
