// Memory of the app as a user meets it, against korvel-local: the library of 200 items
// shown and scrolled through (resident set of the app's process), a book open in the
// reader (proportional set of the app and its web engine processes together), and the
// library again once the reader is closed. The app's own root and window are loaded in
// this process as start-up loads them; the demo account gets 200 EPUBs with 600×900 covers.
// Run under a display: xvfb-run -a -s "-screen 0 1280x1024x24" bench_memory
#include "app/korvel_app.h"
#include "app/startup.h"
#include "core/deployment_settings.h"
#include "library_client.h"
#include "library_fixtures.h"
#include "local_deployment.h"
#include "models/book.h"
#include "provider/authenticated_provider.h"
#include "provider/book_provider.h"
#include "service/identity_sources.h"
#include "service/user_service.h"
#include "sync_wait.h"
#include "ui_test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kItems = 200;
constexpr double kLibraryRssTargetMb = 150;
constexpr double kReadingPssTargetMb = 300;
constexpr double kGivenBackWithinMb = 20;

// A "Name:   123 kB" line of a /proc file, in MB; -1 when it is not there.
double procField(const QString &path, const QByteArray &field)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// This process and every process below it (the web engine's zygote, renderers and GPU),
// but not korvel-local, which stands in for the cloud.
QList<qint64> processTree()
{
    QMultiHash<qint64, qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1)
            children.insert(rest.at(1).toLongLong(), pid);
    }
    QList<qint64> tree{QCoreApplication::applicationPid()};
    for (qsizetype i = 0; i < tree.size(); ++i) {
        for (qint64 child : children.values(tree.at(i))) {
            if (!QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(child)).endsWith(QLatin1String("/korvel-local")))
                tree.append(child);
        }
    }
    return tree;
}

struct Figures
{
    double appRss = 0;
    double appPss = 0;
    double totalPss = 0;
    int processes = 0;
};

Figures measure()
{
    // What the process freed goes back to the system before it is counted, as it would
    // in a while on its own.
    QTest::qWait(3000);
    Figures figures;
    figures.appRss = procField(QStringLiteral("/proc/self/status"), "VmRSS");
    const QList<qint64> tree = processTree();
    figures.processes = int(tree.size());
    for (qint64 pid : tree) {
        const double pss = procField(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), "Pss");
        if (pid == QCoreApplication::applicationPid())
            figures.appPss = pss;
        figures.totalPss += std::max(pss, 0.0);
    }
    return figures;
}

// With KORVEL_BENCH_DETAIL=1: the other processes and the app's largest mappings by PSS,
// where a figure over its target is looked into.
void printDetail()
{
    if (qEnvironmentVariableIntValue("KORVEL_BENCH_DETAIL") != 1)
        return;
    for (qint64 pid : processTree()) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (pid != QCoreApplication::applicationPid() && cmdline.open(QIODevice::ReadOnly))
            std::printf("  process %lld: %.1f MB PSS: %.120s\n", pid,
                        procField(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), "Pss"),
                        cmdline.readAll().replace('\0', ' ').constData());
    }
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return;
    QHash<QByteArray, double> byMapping;
    QByteArray mapping;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields.at(0).contains('-') && !fields.at(0).endsWith(':'))
            mapping = fields.size() >= 6 ? fields.at(5).split('/').last() : QByteArray("[anonymous]");
        else if (line.startsWith("Pss:"))
            byMapping[mapping] += fields.value(1).toDouble() / 1024.0;
    }
    QList<std::pair<double, QByteArray>> sorted;
    for (auto it = byMapping.cbegin(); it != byMapping.cend(); ++it)
        sorted.append({it.value(), it.key()});
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    for (qsizetype i = 0; i < std::min<qsizetype>(12, sorted.size()); ++i)
        std::printf("  %7.1f MB %s\n", sorted.at(i).first, sorted.at(i).second.constData());
}

// The resident set of a minimal window program (bench_startup's floors) a few seconds
// after its first frame; -1 when it did not show one.
double floorRss(const QString &program)
{
    QProcess process;
    process.start(program, {QStringLiteral("--stay")});
    QElapsedTimer timer;
    timer.start();
    bool shown = false;
    while (!shown && timer.elapsed() < 30000 && process.waitForReadyRead(30000))
        shown = process.readAllStandardOutput().contains("first-frame");
    QTest::qWait(3000);
    const double rss = shown ? procField(QStringLiteral("/proc/%1/status").arg(process.processId()), "VmRSS") : -1;
    process.kill();
    process.waitForFinished();
    return rss;
}

void print(const char *what, const Figures &f)
{
    std::printf("%-34s app RSS %6.1f MB, app PSS %6.1f MB, all %d processes PSS %6.1f MB\n", what, f.appRss, f.appPss,
                f.processes, f.totalPss);
    printDetail();
}

QQuickItem *find(QQuickWindow *window, const char *name)
{
    return UiTest::findItem(window, QString::fromLatin1(name));
}

bool tap(QQuickWindow *window, const char *name)
{
    if (!UiTest::settle(window) || !QTest::qWaitFor([&] { return find(window, name); }, 20000))
        return false;
    UiTest::click(find(window, name));
    return UiTest::settle(window);
}

// Scrolls the grid to its end and back, as a user looking through the library does, so
// every cover was loaded once.
bool scrollThrough(QQuickWindow *window)
{
    QQuickItem *grid = find(window, "libraryGrid");
    if (!grid)
        return false;
    const auto scrollTo = [&](qreal y) {
        grid->setProperty("contentY", y);
        return UiTest::waitForFrame(window);
    };
    const qreal start = grid->property("contentY").toReal();
    for (int step = 0; step < 400 && !grid->property("atYEnd").toBool(); ++step) {
        if (!scrollTo(grid->property("contentY").toReal() + grid->height() / 2))
            return false;
        QTest::qWait(50); // the covers in view arrive
    }
    return scrollTo(start);
}

} // namespace

int main(int argc, char *argv[])
{
    Startup::initWebViews();
    UiTest::isolateEnvironment();
    QGuiApplication app(argc, argv);
    UiTest::loadWebEngineModule();
    UiTest::prepareApplication(false);

    std::printf("floors: a minimal Qt Quick window %.1f MB RSS; the same with Qt WebEngine set up %.1f MB RSS\n",
                floorRss(QStringLiteral(MINIMAL_WINDOW_BINARY)), floorRss(QStringLiteral(MINIMAL_WEB_WINDOW_BINARY)));

    LocalDeployment local{{QStringLiteral("--seed-demo"), QStringLiteral("demo@korvel.local")}};
    if (!local.start()) {
        std::printf("korvel-local did not start: %s\nMISS\n", qPrintable(local.errorString()));
        return 1;
    }
    DeploymentSettings::setCurrent(DeploymentSettings::fromFile(local.deploymentFile()));
    const auto [email, password] = local.demoAccount();
    KorvelApp &root = KorvelApp::instance();
    AuthenticatedProvider *auth = root.authenticatedProvider();
    if (!QTest::qWaitFor([&] { return auth->state() == AuthenticatedProvider::State::SignedOut; }, 20000)
        || !syncWait(auth->login(email, password))) {
        std::printf("the demo account did not sign in\nMISS\n");
        return 1;
    }

    // The demo library, filled up to 200 items with covered books.
    UserService &users = root.users();
    const auto token = syncWait(users.getAccessToken());
    const auto credentials = syncWait(users.getCredentials());
    const auto sub = syncWait(IdentitySources::currentUserId(users)());
    if (!token || !credentials || !sub) {
        std::printf("no token or credentials for the demo account\nMISS\n");
        return 1;
    }
    LibraryClient client(local);
    syncWait(root.bookProvider()->reloadBooks());
    const int demoItems = int(root.bookProvider()->books().size());
    for (int i = demoItems; i < kItems; ++i) {
        const QString title = QStringLiteral("Volume %1").arg(i);
        const QByteArray epub = LibraryFixtures::epub(title, QStringLiteral("Author %1").arg(i % 37),
                                                      QStringLiteral("Bench Press"),
                                                      LibraryFixtures::jpeg(600, 900));
        const GraphqlReply reply = client.addBook(*token, *sub, *credentials, title + QStringLiteral(".epub"), epub,
                                                  QStringLiteral("application/epub+zip"));
        if (!reply.ok()) {
            std::printf("item %d was not added: %s\nMISS\n", i, qPrintable(reply.describe()));
            return 1;
        }
    }

    syncWait(root.bookProvider()->reloadBooks());

    QQmlApplicationEngine engine;
    QQuickWindow *window = UiTest::startRoot(engine);
    if (!window) {
        std::printf("no window\nMISS\n");
        return 1;
    }
    window->resize(1100, 800);
    if (!QTest::qWaitFor([&] { return UiTest::findAll(window->contentItem(), QStringLiteral("bookCell")).size() > 8; }, 30000)
        || !QTest::qWaitFor([&] { return root.bookProvider()->books().size() == kItems; }, 30000)) {
        std::printf("the library of %d items was not shown (%d in the library, %d cells)\nMISS\n", kItems,
                    int(root.bookProvider()->books().size()),
                    int(UiTest::findAll(window->contentItem(), QStringLiteral("bookCell")).size()));
        return 1;
    }
    print("library of 200 items, first screen:", measure());
    if (!scrollThrough(window)) {
        std::printf("the library could not be scrolled\nMISS\n");
        return 1;
    }
    const Figures library = measure();
    print("library of 200 items, scrolled:", library);

    // The demo EPUB, found by the search field and opened from its detail page.
    Book demoBook;
    for (const Book &book : root.bookProvider()->books()) {
        if (book.type == BookType::EPUB && !book.title.startsWith(QLatin1String("Volume ")))
            demoBook = book;
    }
    QQuickItem *search = find(window, "searchField");
    if (!search) {
        std::printf("no search field\nMISS\n");
        return 1;
    }
    UiTest::typeInto(search, demoBook.title);
    QQuickItem *cell = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QQuickItem *each : UiTest::findAll(window->contentItem(), QStringLiteral("bookCell"))) {
            if (each->property("book").value<Book>().fileName == demoBook.fileName)
                cell = each;
        }
        return cell != nullptr;
    }, 10000);
    if (!cell || !UiTest::settle(window)) {
        std::printf("the demo book is not in the grid\nMISS\n");
        return 1;
    }
    UiTest::click(cell);
    if (!tap(window, "openButton") || !QTest::qWaitFor([&] { return find(window, "readPage"); }, 20000)) {
        std::printf("the reader did not open\nMISS\n");
        return 1;
    }
    QObject *reader = nullptr;
    for (QObject *child : find(window, "readPage")->findChildren<QObject *>()) {
        if (child->inherits("ReadPageState"))
            reader = child;
    }
    if (!reader || !QTest::qWaitFor([&] { return !reader->property("pageIndicator").toString().isEmpty(); }, 60000)) {
        std::printf("the book showed no page\nMISS\n");
        return 1;
    }
    const Figures reading = measure();
    print("reading the demo EPUB:", reading);

    if (find(window, "barToggleButton"))
        tap(window, "barToggleButton");
    if (!tap(window, "backButton") || !QTest::qWaitFor([&] { return !find(window, "readPage"); }, 10000)
        || !tap(window, "backButton")
        || !QTest::qWaitFor([&] { return find(window, "libraryScreen") && !find(window, "detailPage"); }, 10000)) {
        std::printf("the reader did not close\nMISS\n");
        return 1;
    }
    const Figures after = measure();
    print("library again, reader closed:", after);

    const double givenBack = after.totalPss - library.totalPss;
    const bool libraryOk = library.appRss <= kLibraryRssTargetMb;
    const bool readingOk = reading.totalPss <= kReadingPssTargetMb;
    const bool backOk = givenBack <= kGivenBackWithinMb;
    std::printf("library RSS %.1f MB (target <= %.0f): %s\n", library.appRss, kLibraryRssTargetMb, libraryOk ? "ok" : "over");
    std::printf("reading PSS %.1f MB (target <= %.0f): %s\n", reading.totalPss, kReadingPssTargetMb, readingOk ? "ok" : "over");
    std::printf("after reading %+.1f MB PSS against the library before (target <= %.0f): %s\n", givenBack,
                kGivenBackWithinMb, backOk ? "ok" : "over");
    const bool pass = libraryOk && readingOk && backOk;
    std::printf("%s library %.0f MB RSS, reading %.0f MB PSS, after %+.0f MB\n", pass ? "PASS" : "MISS", library.appRss,
                reading.totalPss, givenBack);
    std::fflush(stdout);
    return pass ? 0 : 1;
}
