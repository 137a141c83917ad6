// Time from process start to the first frame of the sign-in gate, against a minimal
// Qt Quick window built the same way (the target), and against that window with Qt
// WebEngine set up as any program hosting a web view must (what Korvel adds beyond the
// web engine's own start). Run under a display (xvfb-run bench_startup).
// Also printed: the first frame when an earlier run left a session in the keyring, against
// korvel-local (with a keyring on the session bus: scripts/bench runs this under
// tests/support/with_keyring.sh).
#include "core/clock.h"
#include "core/deployment_settings.h"
#include "core/http_client.h"
#include "core/preferences_store.h"
#include "local_deployment.h"
#include "service/secret_store.h"
#include "service/user_service.h"
#include "sync_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Milliseconds until the program prints "first-frame"; -1 when it never does.
double timeToFirstFrame(const QString &program, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    while (timer.elapsed() < 30000) {
        if (!process.waitForReadyRead(30000 - int(timer.elapsed())))
            break;
        if (process.readAllStandardOutput().contains("first-frame")) {
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            process.waitForFinished(5000);
            return ms;
        }
    }
    process.kill();
    process.waitForFinished();
    return -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Signs the demo account in as the app does, leaving its session where the next run of the
// app finds it: the keyring and this process's preferences. False when no keyring keeps it.
bool storeSession(const LocalDeployment &local)
{
    const auto [email, password] = local.demoAccount();
    UserService users(DeploymentSettings::fromFile(local.deploymentFile()), HttpClient::forThisThread(),
                      PreferencesStore::openOwn(), std::make_shared<KeychainSecretStore>(), Clock::system());
    try {
        return syncWait(users.login(email, password)).has_value() && !users.sessionLastsForThisRunOnly();
    } catch (const std::exception &e) {
        std::printf("the demo account did not sign in: %s\n", e.what());
        return false;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // The signed-in runs read the preferences this process writes when it signs in.
    QTemporaryDir signedInHome;
    qputenv("XDG_CONFIG_HOME", signedInHome.path().toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvel"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvel"));
    constexpr int runs = 9;
    constexpr double target = 1.25;

    QTemporaryDir home; // Korvel starts with an empty store, as on first run
    // No deployment is compiled in; the gate of a signed-out first run asks none of these
    // endpoints anything.
    QFile deployment(home.filePath(QStringLiteral("deployment.json")));
    if (!deployment.open(QIODevice::WriteOnly)
        || deployment.write(R"({"userPoolId": "eu-west-2_bench", "appClientId": "benchclient",
            "identityPoolId": "eu-west-2:00000000-0000-4000-8000-000000000000",
            "cognitoIdpUrl": "http://127.0.0.1:9/", "cognitoIdentityUrl": "http://127.0.0.1:9/",
            "apiUrl": "http://127.0.0.1:9/graphql", "bucketUrl": "http://127.0.0.1:9",
            "pinpointUrl": "http://127.0.0.1:9", "pinpointAppId": "0123456789abcdef0123456789abcdef",
            "notionApiUrl": "http://127.0.0.1:9", "notionClientId": "bench", "notionClientSecret": "bench",
            "notionRedirectUri": "http://127.0.0.1:9/notion-link/", "feedbackEmail": "bench@korvel.local"})")
               < 0) {
        std::printf("MISS: the deployment settings could not be written\n");
        return 1;
    }
    deployment.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KORVEL_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    environment.insert(QStringLiteral("KORVEL_DEPLOYMENT"), deployment.fileName());

    const QString programs[] = {QStringLiteral(KORVEL_BINARY), QStringLiteral(MINIMAL_WINDOW_BINARY),
                                QStringLiteral(MINIMAL_WEB_WINDOW_BINARY)};
    std::vector<double> times[3];
    for (const QString &program : programs)
        timeToFirstFrame(program, environment); // warm the file cache
    for (int i = 0; i < runs; ++i) {
        for (int p = 0; p < 3; ++p)
            times[p].push_back(timeToFirstFrame(programs[p], environment));
    }
    for (const auto &each : times) {
        if (std::count(each.begin(), each.end(), -1.0)) {
            std::printf("MISS: a program never drew its first frame (is a display available?)\n");
            return 1;
        }
    }
    const double k = median(times[0]), m = median(times[1]), w = median(times[2]);
    const double ratio = k / m;

    // Signed in: the gate shows its progress while the stored session is restored.
    LocalDeployment local{{QStringLiteral("--seed-demo"), QStringLiteral("demo@korvel.local")}};
    if (local.start() && storeSession(local)) {
        QProcessEnvironment signedIn = environment;
        signedIn.insert(QStringLiteral("XDG_CONFIG_HOME"), signedInHome.path());
        signedIn.insert(QStringLiteral("KORVEL_DEPLOYMENT"), local.deploymentFile());
        std::vector<double> restored;
        timeToFirstFrame(QStringLiteral(KORVEL_BINARY), signedIn);
        for (int i = 0; i < runs; ++i)
            restored.push_back(timeToFirstFrame(QStringLiteral(KORVEL_BINARY), signedIn));
        std::printf("korvel first frame, signed in:  %.1f ms (median of %d; a session stored in the keyring)\n",
                    median(restored), runs);
    } else {
        std::printf("korvel first frame, signed in:  not measured (%s)\n",
                    local.errorString().isEmpty() ? "no keyring keeps the session" : qPrintable(local.errorString()));
    }

    std::printf("korvel gate first frame:        %.1f ms (median of %d)\n", k, runs);
    std::printf("minimal window first frame:     %.1f ms (median of %d)\n", m, runs);
    std::printf("same with Qt WebEngine set up:  %.1f ms (median of %d)\n", w, runs);
    std::printf("ratio to the minimal window: %.2f (target <= %.2f); to the one with Qt WebEngine: %.2f\n", ratio,
                target, k / w);
    std::printf("%s startup %.1f ms vs %.1f ms, ratio %.2f (%.2f to a window with Qt WebEngine)\n",
                ratio <= target ? "PASS" : "MISS", k, m, ratio, k / w);
    return ratio <= target ? 0 : 1;
}
