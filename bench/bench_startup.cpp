// Time from process start to the first frame of the sign-in gate, against a minimal
// Qt Quick window built the same way. Run under a display (xvfb-run bench_startup).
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    constexpr int runs = 9;
    constexpr double target = 1.5;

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

    std::vector<double> korvel, minimal;
    timeToFirstFrame(QStringLiteral(KORVEL_BINARY), environment); // warm the file cache
    timeToFirstFrame(QStringLiteral(MINIMAL_WINDOW_BINARY), environment);
    for (int i = 0; i < runs; ++i) {
        korvel.push_back(timeToFirstFrame(QStringLiteral(KORVEL_BINARY), environment));
        minimal.push_back(timeToFirstFrame(QStringLiteral(MINIMAL_WINDOW_BINARY), environment));
    }
    if (std::count(korvel.begin(), korvel.end(), -1.0) || std::count(minimal.begin(), minimal.end(), -1.0)) {
        std::printf("MISS: a program never drew its first frame (is a display available?)\n");
        return 1;
    }
    const double k = median(korvel), m = median(minimal), ratio = k / m;
    std::printf("korvel gate first frame:   %.1f ms (median of %d)\n", k, runs);
    std::printf("minimal window first frame: %.1f ms (median of %d)\n", m, runs);
    std::printf("ratio: %.2f (target <= %.1f)\n", ratio, target);
    std::printf("%s startup %.1f ms vs %.1f ms, ratio %.2f\n", ratio <= target ? "PASS" : "MISS", k, m, ratio);
    return ratio <= target ? 0 : 1;
}
