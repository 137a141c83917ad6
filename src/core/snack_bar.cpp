/*
 * Holds the current message and its button's action for the single message bar.
 */
#include "snack_bar.h"

#include <QJSEngine>

SnackBar &SnackBar::instance()
{
    static SnackBar *bar = new SnackBar; // lives as long as the process
    return *bar;
}

SnackBar *SnackBar::create(QQmlEngine *, QJSEngine *)
{
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    // Without this the QML engine could claim the shared object and delete it.
    return &instance();
}

void SnackBar::show(const QString &text, int durationMs, std::function<void()> okAction, const QString &actionLabel)
{
    m_text = text;
    m_actionLabel = actionLabel;
    m_durationMs = durationMs;
    m_okAction = std::move(okAction);
    ++m_count;
    setVisible(true);
    // Emitted even if the bar is already up, when setVisible() stays silent, so a replacement
    // message is noticed.
    emit shown();
}

void SnackBar::ok()
{
    // Moved out before it runs, so an action that calls show() keeps its new message and action.
    const auto action = std::move(m_okAction);
    m_okAction = nullptr;
    setVisible(false);
    if (action)
        action();
}

void SnackBar::hide()
{
    m_okAction = nullptr;
    setVisible(false);
}

void SnackBar::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    emit visibleChanged();
}
