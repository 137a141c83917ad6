#include "startup.h"

#include "korvel_app.h"

#include "app_localizations.h"
#include "drawn_cover_provider.h"
#include "s3_image_provider.h"
#include "core/logging.h"
#include "core/network_factory.h"
#include "core/platform.h"
#include "screens/read/reader_site.h"
#include "utils/covers.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <clocale>
#include <cstdio>
#if defined(Q_OS_LINUX)
#include <unistd.h>
#endif

namespace Startup {

QByteArray webEngineFlags(const QByteArray &flags, bool runningAsRoot)
{
    if (!runningAsRoot || flags.split(' ').contains("--no-sandbox"))
        return flags;
    return (flags + " --no-sandbox").trimmed();
}

void initWebViews()
{
#if defined(Q_OS_LINUX)
    // Chromium refuses to start its sandboxed processes as root and the whole app would
    // die with it: run the web views without the sandbox then, and say so.
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const QByteArray chosen = webEngineFlags(flags, geteuid() == 0);
    if (chosen != flags) {
        std::fprintf(stderr, "Korvel runs as root: its web views run without Chromium's sandbox. "
                             "Run Korvel as an ordinary user to keep it.\n");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", chosen);
    }
#endif
    ReaderScheme::registerScheme();
    QtWebEngineQuick::initialize();
}

void prepare(QGuiApplication &app)
{
    // The application object has just set every category from the environment; numbers
    // are read and written in the C locale (the audio player refuses any other), set once
    // here rather than by each player while other threads run.
    std::setlocale(LC_NUMERIC, "C");
    QGuiApplication::setOrganizationName(QStringLiteral("Korvel"));
    QGuiApplication::setApplicationName(QStringLiteral("Korvel"));
    QGuiApplication::setApplicationVersion(QStringLiteral(KORVEL_VERSION));
    Logging::install();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    if (!AppLocalizations::install(app))
        qCWarning(lcApp) << "The English strings could not be loaded";
    QGuiApplication::setApplicationDisplayName(AppLocalizations::appTitle());
}

static QQuickWindow *rootWindow(QQmlApplicationEngine &engine)
{
    const auto roots = engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
}

bool startRoot(QQmlApplicationEngine &engine)
{
    static NetworkFactory networkFactory; // the engine does not own its factory
    engine.setNetworkAccessManagerFactory(&networkFactory);
    engine.addImageProvider(QString::fromLatin1(Covers::providerId), new S3ImageProvider);
    engine.addImageProvider(QString::fromLatin1(Covers::drawnProviderId), new DrawnCoverProvider);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    KorvelApp::instance(); // the root hands its objects over before QML makes any
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Korvel/App/Main.qml")));
    QQuickWindow *window = rootWindow(engine);
    if (!window)
        return false;
    if (Platform::current() == Platform::Os::Windows) {
        if (QScreen *screen = window->screen())
            window->setPosition(screen->availableGeometry().center() - QPoint(window->width(), window->height()) / 2);
        window->show();
    }
    return true;
}

void showStartupError(QQmlApplicationEngine &engine, const QString &message)
{
    std::fprintf(stderr, "Korvel cannot start: %s\n", qPrintable(message));
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.setInitialProperties({{QStringLiteral("message"), message}});
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Window
        import Korvel.Utils
        Window {
            property string message
            visible: true
            width: 720; height: 240
            title: "Korvel"
            ErrorDisplay { anchors.fill: parent; anchors.margins: 20; text: message }
        })");
}

void exitAfterFirstFrameIfAsked(QQmlApplicationEngine &engine)
{
    if (qEnvironmentVariableIntValue("KORVEL_EXIT_AFTER_FIRST_FRAME") != 1)
        return;
    if (QQuickWindow *window = rootWindow(engine)) {
        QObject::connect(window, &QQuickWindow::frameSwapped, qApp, [] {
            std::printf("first-frame\n");
            std::fflush(stdout);
            QCoreApplication::quit();
        }, Qt::SingleShotConnection);
    }
}

} // namespace Startup
