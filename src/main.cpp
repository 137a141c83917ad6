#include "app/korvel_app.h"
#include "app/startup.h"
#include "core/deployment_settings.h"
#include "core/logging.h"
#include "service/audio/media_player.h"
#include "service/user_service.h"

#include <QCoroTask>
#include <chrono>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>

namespace {

// Starts the root, then restores the stored session (the keyring and, when the tokens
// have expired, the network) while the window draws its first frame. The gate is built
// after that frame, and its sign-in check waits for the restore.
QCoro::Task<> startUp(KorvelApp &root, QQmlApplicationEngine &engine)
{
    QLocale::setDefault(QLocale::system());
    if (!Startup::startRoot(engine)) {
        qCCritical(lcApp) << "The application root could not be loaded";
        QCoreApplication::exit(1);
        co_return;
    }
    Startup::exitAfterFirstFrameIfAsked(engine);
    try {
        co_await root.users().init();
    } catch (const std::exception &e) {
        // No network or a refused refresh token: the user starts signed out.
        qCWarning(lcApp) << "The stored session could not be restored:" << e.what();
    }
}

} // namespace

int main(int argc, char *argv[])
{
    Startup::initWebViews();
    QGuiApplication app(argc, argv);
    Startup::prepare(app);
    auto engine = std::make_unique<QQmlApplicationEngine>();

    try {
        DeploymentSettings::setCurrent(DeploymentSettings::load());
    } catch (const DeploymentError &e) {
        Startup::showStartupError(*engine, QString::fromUtf8(e.what()));
        return app.exec();
    }

    KorvelApp &root = KorvelApp::instance();
    startUp(root, *engine);
    const int code = app.exec();
    // What the screens wrote as the window closed (the listening position) reaches the
    // server, and the players they close end, before the process does.
    root.finishWrites(std::chrono::seconds(5));
    engine.reset();
    MediaPlayer::waitForClosedPlayers(3000);
    return code;
}
