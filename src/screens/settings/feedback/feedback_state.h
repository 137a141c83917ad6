#pragma once

#include <QImage>
#include <QObject>
#include <QStringList>
#include <QTemporaryFile>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

// The feedback overlay's decisions: its drawing colours (red only in e-ink mode), and
// what happens to a submitted feedback: the marked-up screenshot written to a private
// file (owner-only, under a random name, in the user's runtime folder or else the app's
// cache folder), then the e-mail composer opened with the text and that file for the
// deployment's feedback address. The file is removed once the composer has it.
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
    // Opens a composer; false when it could not be started. A replaced composer has taken
    // the attachment when it returns: the file is removed then.
    using Composer = std::function<bool(const Mail &mail)>;
    // How long the screenshot stays after xdg-email has ended: the mail program it starts
    // may read the attachment only once its window is up.
    static constexpr int kHandOverMs = 120'000;

    explicit FeedbackState(QObject *parent = nullptr);

    QStringList drawingColors() const;
    bool isEInk() const;

    // The folder the screenshot goes to: $XDG_RUNTIME_DIR (the user's own) when there is
    // one, else "feedback" in the app's cache folder, made owner-only.
    static QString privateFolder();
    // Writes the PNG bytes to a new owner-only file there, removed with the returned
    // object; nothing when it could not be written.
    static std::unique_ptr<QTemporaryFile> writeImageToStorage(const QByteArray &bytes);
    // xdg-email on Linux (arguments, no shell), keeping the attachment until kHandOverMs
    // after it has ended (or the app quits); elsewhere a mailto: URL, which cannot carry
    // the attachment (Windows would need MAPI for that).
    static bool openComposer(const Mail &mail, std::unique_ptr<QTemporaryFile> attachment);
    // Tests replace the composer; an empty function restores the platform's.
    static void setComposer(Composer composer);

    // The feedback text and the grabbed picture (a QQuickItemGrabResult).
    Q_INVOKABLE bool submit(const QString &text, QObject *grabResult);
    bool submitImage(const QString &text, const QImage &image);

signals:
    void themeChanged();
};
