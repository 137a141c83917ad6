#pragma once

#include <QImage>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The feedback overlay's decisions: its drawing colours (red only in e-ink mode), and
// what happens to a submitted feedback: the marked-up screenshot written to
// "feedback.png" in the temporary directory, then the e-mail composer opened with the
// text and that file for the deployment's feedback address.
class FeedbackState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList drawingColors READ drawingColors NOTIFY themeChanged)
    Q_PROPERTY(bool eInk READ isEInk NOTIFY themeChanged)

public:
    struct Mail
    {
        QString subject;
        QStringList recipients;
        QString body; // plain text
        QString attachment;
    };
    // Opens the platform's composer; false when it could not be started.
    using Composer = std::function<bool(const Mail &mail)>;

    explicit FeedbackState(QObject *parent = nullptr);

    QStringList drawingColors() const;
    bool isEInk() const;

    // Writes the PNG bytes to <temporary directory>/feedback.png, replacing an earlier
    // one; its path, or empty when it could not be written.
    static QString writeImageToStorage(const QByteArray &bytes);
    // xdg-email on Linux (arguments, no shell); elsewhere a mailto: URL, which cannot
    // carry the attachment (Windows would need MAPI for that).
    static bool openComposer(const Mail &mail);
    // Tests replace the composer; an empty function restores the platform's.
    static void setComposer(Composer composer);

    // The feedback text and the grabbed picture (a QQuickItemGrabResult).
    Q_INVOKABLE bool submit(const QString &text, QObject *grabResult);
    bool submitImage(const QString &text, const QImage &image);

signals:
    void themeChanged();
};
