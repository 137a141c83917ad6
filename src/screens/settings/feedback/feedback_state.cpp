#include "feedback_state.h"

#include "core/deployment_settings.h"
#include "core/logging.h"
#include "core/snack_bar.h"
#include "provider/settings_provider.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QSaveFile>
#include <QUrl>
#include <QUrlQuery>

namespace {
FeedbackState::Composer &composerOverride()
{
    static FeedbackState::Composer composer;
    return composer;
}
} // namespace

FeedbackState::FeedbackState(QObject *parent) : QObject(parent)
{
    if (SettingsProvider *settings = SettingsProvider::instance())
        connect(settings, &SettingsProvider::changed, this, &FeedbackState::themeChanged);
}

bool FeedbackState::isEInk() const
{
    const SettingsProvider *settings = SettingsProvider::instance();
    return settings && settings->isLoaded() && settings->eInkMode();
}

QStringList FeedbackState::drawingColors() const
{
    if (isEInk())
        return {QStringLiteral("#F44336")};
    return {QStringLiteral("#F44336"), QStringLiteral("#2196F3"), QStringLiteral("#4CAF50"),
            QStringLiteral("#FFEB3B"), QStringLiteral("#000000")};
}

QString FeedbackState::writeImageToStorage(const QByteArray &bytes)
{
    const QString path = QDir::tempPath() + QStringLiteral("/feedback.png");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcApp) << "Feedback picture not written:" << file.errorString();
        return {};
    }
    return path;
}

bool FeedbackState::openComposer(const Mail &mail)
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    QUrl url(QStringLiteral("mailto:") + mail.recipients.join(QLatin1Char(',')));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), mail.subject);
    query.addQueryItem(QStringLiteral("body"), mail.body);
    url.setQuery(query);
    return QDesktopServices::openUrl(url);
#else
    QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), mail.subject,
                          QStringLiteral("--body"), mail.body};
    if (!mail.attachment.isEmpty())
        arguments << QStringLiteral("--attach") << mail.attachment;
    arguments << mail.recipients;
    return QProcess::startDetached(QStringLiteral("xdg-email"), arguments);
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
    if (!image.isNull())
        image.save(&buffer, "PNG");
    const Mail mail{QStringLiteral("In-App Feedback"), {DeploymentSettings::current().feedbackEmail}, text,
                    png.isEmpty() ? QString() : writeImageToStorage(png)};
    const Composer &composer = composerOverride();
    const bool opened = composer ? composer(mail) : openComposer(mail);
    if (!opened) {
        qCWarning(lcApp) << "No e-mail composer could be opened for the feedback";
        SnackBar::instance().show(QStringLiteral("No e-mail app could be opened to send the feedback."));
    }
    return opened;
}
