/*
 * Turns a feedback text and an optional picture into an e-mail draft. submit takes the image out
 * of the grab result; submitImage encodes it as PNG, has it written to a private temporary file
 * and passes a Mail to the replaced composer or else to openComposer. A unique_ptr owns the file
 * until openComposer takes it over, and the file goes when its owner does. If the picture cannot
 * be written, the text goes out alone; if no composer opens, the user is told.
 */
#include "feedback_state.h"

#include "core/deployment_settings.h"
#include "core/logging.h"
#include "core/private_files.h"
#include "core/snack_bar.h"
#include "provider/root_objects.h"
#include "provider/settings_provider.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {
// One replacement serves the whole process, and it is built on first use. An empty function means
// the platform's own composer.
FeedbackState::Composer &composerOverride()
{
    static FeedbackState::Composer composer;
    return composer;
}
} // namespace

FeedbackState::FeedbackState(QObject *parent) : QObject(parent)
{
    if (SettingsProvider *settings = RootObjects::settings())
        connect(settings, &SettingsProvider::changed, this, &FeedbackState::themeChanged);
}

// Settings that are absent or not loaded yet count as colour mode, so the full palette is offered
// until they arrive.
bool FeedbackState::isEInk() const
{
    const SettingsProvider *settings = RootObjects::settings();
    return settings && settings->isLoaded() && settings->eInkMode();
}

QStringList FeedbackState::drawingColors() const
{
    if (isEInk())
        return {QStringLiteral("#F44336")};
    return {QStringLiteral("#F44336"), QStringLiteral("#2196F3"), QStringLiteral("#4CAF50"),
            QStringLiteral("#FFEB3B"), QStringLiteral("#000000")};
}

QString FeedbackState::privateFolder()
{
#if defined(Q_OS_LINUX)
    // Qt hands out the runtime folder only when it is the user's own and owner-only.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime;
#endif
    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                               .filePath(QStringLiteral("feedback"));
    // An empty result makes writeImageToStorage give up, so the picture is not put into a folder
    // that could not be made private.
    if (!PrivateFiles::makeFolder(folder, true))
        return {};
    return folder;
}

std::unique_ptr<QTemporaryFile> FeedbackState::writeImageToStorage(const QByteArray &bytes)
{
    const QString folder = privateFolder();
    if (folder.isEmpty()) {
        qCWarning(lcApp) << "Feedback picture not written: no private folder for it";
        return nullptr;
    }
    // A new file under a random name, created owner-only (0600): nobody can read it, or
    // take its name first.
    auto file = std::make_unique<QTemporaryFile>(QDir(folder).filePath(QStringLiteral("korvel-feedback-XXXXXX.png")));
    // A short write counts as a failure, and the flush brings out write errors that buffering
    // would hide. Returning here destroys the QTemporaryFile, which also removes a partly written
    // file.
    if (!file->open() || file->write(bytes) != bytes.size() || !file->flush()) {
        qCWarning(lcApp) << "Feedback picture not written:" << file->errorString();
        return nullptr;
    }
    // Closing only releases the handle: the file stays on disk under fileName() until the object
    // is destroyed.
    file->close();
    return file;
}

bool FeedbackState::openComposer(const Mail &mail, std::unique_ptr<QTemporaryFile> attachment)
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    attachment.reset(); // a mailto: URL cannot carry it
    QUrl url(QStringLiteral("mailto:") + mail.recipients.join(QLatin1Char(',')));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), mail.subject);
    query.addQueryItem(QStringLiteral("body"), mail.body);
    url.setQuery(query);
    return QDesktopServices::openUrl(url);
#else
    QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), mail.subject,
                          QStringLiteral("--body"), mail.body};
    if (attachment)
        arguments << QStringLiteral("--attach") << attachment->fileName();
    arguments << mail.recipients;
    // The process object outlives this call; the attachment lives with a keeper that the
    // application removes when it quits, at the latest.
    auto *composer = new QProcess;
    QPointer<QTemporaryFile> kept;
    if (attachment) {
        // The application becomes the parent before the unique_ptr lets go, so the file has an
        // owner throughout. The QPointer turns null if the application deletes it first, which
        // makes the later deletes harmless.
        if (QCoreApplication *app = QCoreApplication::instance())
            attachment->setParent(app);
        kept = attachment.release();
    }
    // The file is the timer's context object: if it is destroyed during the wait, the timer does
    // not fire.
    QObject::connect(composer, &QProcess::finished, composer, [composer, kept] {
        composer->deleteLater();
        if (kept)
            QTimer::singleShot(kHandOverMs, kept.data(), [kept] { delete kept.data(); });
    });
    composer->start(QStringLiteral("xdg-email"), arguments);
    // A process that fails to start does not emit finished, so the handler above would not clean
    // up, and both objects are deleted here. The wait blocks the caller for up to 5 seconds.
    if (!composer->waitForStarted(5000)) {
        delete kept.data();
        delete composer;
        return false;
    }
    return true;
#endif
}

void FeedbackState::setComposer(Composer composer)
{
    composerOverride() = std::move(composer);
}

bool FeedbackState::submit(const QString &text, QObject *grabResult)
{
    return submitImage(text, grabResult ? grabResult->property("image").value<QImage>() : QImage());
}

bool FeedbackState::submitImage(const QString &text, const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A null image leaves png empty, and then no file is written and the mail has no attachment.
    if (!image.isNull())
        image.save(&buffer, "PNG");
    std::unique_ptr<QTemporaryFile> attachment = png.isEmpty() ? nullptr : writeImageToStorage(png);
    const Mail mail{QStringLiteral("In-App Feedback"), {DeploymentSettings::current().feedbackEmail}, text,
                    attachment ? attachment->fileName() : QString()};
    const Composer &composer = composerOverride();
    // A replaced composer sees only the path in the Mail. The attachment stays owned by this
    // function and is removed on return.
    const bool opened = composer ? composer(mail) : openComposer(mail, std::move(attachment));
    if (!opened) {
        qCWarning(lcApp) << "No e-mail composer could be opened for the feedback";
        SnackBar::instance().show(QStringLiteral("No e-mail app could be opened to send the feedback."));
    }
    return opened;
}
