// Time from "Read Now" to the first "position.updated" of a cached book, against two floors
// in the same QtWebEngine: the book's first section unpacked (its XHTML, styles and images)
// shown as a plain page in a fresh web view (the physical floor; target <= 2 times), and
// foliate-js alone opening the file (for the record); and the same for a 500-page PDF
// against pdf.js alone drawing its first page (target <= 1.5 times). "Read Now" is measured
// from pushing the reading screen (the detail page's button does exactly that) with the book
// already in the content cache. The first open of each comes after the web engine has
// started (its start is measured apart, on a blank page); the reopens (medians) are held to
// at most 1.2 times that first open.
// Run under a display: xvfb-run -a -s "-screen 0 1280x1024x24" bench_open_book
#include "app/startup.h"
#include "core/clock.h"
#include "core/preferences_store.h"
#include "provider/book_provider.h"
#include "provider/highlight_provider.h"
#include "provider/root_objects.h"
#include "provider/settings_provider.h"
#include "reader_fixtures.h"
#include "screens/read/reader_channel.h"
#include "screens/read/reader_screen.h"
#include "scripted_library.h"
#include "service/analytics/client.h"
#include "service/analytics_service.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class SilentAnalytics : public AnalyticsSink
{
public:
    QCoro::Task<> sendEvent(QString, AnalyticsAttributes, bool) override { co_return; }
    QCoro::Task<> sendScreenView(QString) override { co_return; }
    QCoro::Task<> sendException(QString) override { co_return; }
};

const char *kHost = R"(
import QtQuick
import QtQuick.Controls
import QtWebEngine
import Korvel.Frame
ApplicationWindow {
    width: 1100; height: 760; visible: true
    function push(url, properties) { return navigator.pushScreen(url, properties) }
    function clear() { navigator.clear(); navigator.pushScreen("qrc:/qt/qml/Korvel/Utils/ErrorDisplay.qml", {}) }
    property url floorUrl
    readonly property string floorTitle: floor.item ? floor.item.title : ""
    readonly property bool floorLoaded: floor.item ? !floor.item.loading && floor.item.loadProgress === 100 : false
    Navigator { id: navigator; anchors.fill: parent; visible: !floor.active }
    // A fresh web view for every run, as a reading screen makes its own.
    Loader {
        id: floor
        anchors.fill: parent
        active: floorUrl != ""
        sourceComponent: WebEngineView { url: floorUrl }
    }
}
)";

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds from pushing the screen to its page's first "position.updated"; -1 on failure.
double appRun(QQuickWindow *window, const QString &url, const Book &book)
{
    QMetaObject::invokeMethod(window, "clear");
    QTest::qWait(300);
    QElapsedTimer timer;
    timer.start();
    QVariant page;
    const QVariantMap properties{{QStringLiteral("book"), QVariant::fromValue(book)}};
    QMetaObject::invokeMethod(window, "push", Q_RETURN_ARG(QVariant, page), Q_ARG(QVariant, url),
                              Q_ARG(QVariant, properties));
    auto *item = qvariant_cast<QQuickItem *>(page);
    auto *channel = item ? item->findChild<ReaderChannel *>() : nullptr;
    if (!channel)
        return -1;
    double elapsed = -1;
    QObject::connect(channel, &ReaderChannel::messageReceived, channel, [&](const QJsonObject &message) {
        if (elapsed < 0 && message.value(QStringLiteral("type")).toString() == QLatin1String("position.updated"))
            elapsed = double(timer.nsecsElapsed()) / 1e6;
    });
    (void)QTest::qWaitFor([&] { return elapsed >= 0; }, 60000); // -1 when it never showed
    return elapsed;
}

// Milliseconds from loading the floor page to its "ready" title; -1 on failure.
double floorRun(QQuickWindow *window, const QString &page, const QString &file)
{
    window->setProperty("floorUrl", QUrl());
    QTest::qWait(300);
    QUrl url = QUrl::fromLocalFile(page);
    url.setQuery(QStringLiteral("file=") + file);
    QElapsedTimer timer;
    timer.start();
    window->setProperty("floorUrl", url);
    if (!QTest::qWaitFor([&] { return window->property("floorTitle").toString() == QLatin1String("ready"); }, 60000))
        return -1;
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    window->setProperty("floorUrl", QUrl());
    return elapsed;
}

// Milliseconds from loading a plain page in a fresh web view to its load's end; -1 on failure.
double plainPageRun(QQuickWindow *window, const QUrl &url)
{
    window->setProperty("floorUrl", QUrl());
    QTest::qWait(300);
    QElapsedTimer timer;
    timer.start();
    window->setProperty("floorUrl", url);
    if (!QTest::qWaitFor([&] { return window->property("floorLoaded").toBool(); }, 60000))
        return -1;
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    window->setProperty("floorUrl", QUrl());
    return elapsed;
}

// The EPUB unpacked into dir; the first section of its spine, or an empty URL.
QUrl unpackFirstSection(const QString &epub, const QString &dir)
{
    QProcess unzip;
    unzip.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                            QStringLiteral("import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])"),
                                            epub, dir});
    if (!unzip.waitForFinished(60000) || unzip.exitCode() != 0)
        return {};
    QFile container(dir + QStringLiteral("/META-INF/container.xml"));
    if (!container.open(QIODevice::ReadOnly))
        return {};
    const QString opfPath = QRegularExpression(QStringLiteral("full-path=\"([^\"]+)\""))
                                .match(QString::fromUtf8(container.readAll())).captured(1);
    QFile opf(dir + QLatin1Char('/') + opfPath);
    if (opfPath.isEmpty() || !opf.open(QIODevice::ReadOnly))
        return {};
    QHash<QString, QString> hrefs;
    QString firstId;
    QXmlStreamReader xml(&opf);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("item"))
            hrefs.insert(xml.attributes().value(QStringLiteral("id")).toString(),
                         xml.attributes().value(QStringLiteral("href")).toString());
        else if (xml.name() == QLatin1String("itemref") && firstId.isEmpty())
            firstId = xml.attributes().value(QStringLiteral("idref")).toString();
    }
    if (firstId.isEmpty() || !hrefs.contains(firstId))
        return {};
    return QUrl::fromLocalFile(QFileInfo(opf).absoluteDir().filePath(hrefs.value(firstId)));
}

} // namespace

int main(int argc, char *argv[])
{
    Startup::initWebViews();
    QGuiApplication app(argc, argv);
    constexpr int runs = 7;
    constexpr double reopenTarget = 1.2;

    QTemporaryDir dir;
    const QString epub = ReaderFixtures::write(dir.path(), QStringLiteral("large.epub"), ReaderFixtures::largeEpub(5'000'000));
    const QString pdf = ReaderFixtures::write(dir.path(), QStringLiteral("long.pdf"), ReaderFixtures::pdfWithoutOutline(500));
    std::printf("EPUB %.1f MB, PDF of 500 pages %.1f MB\n", QFileInfo(epub).size() / 1e6, QFileInfo(pdf).size() / 1e6);

    AnalyticsService::setClientFactory([]() -> QCoro::Task<std::shared_ptr<AnalyticsSink>> {
        co_return std::make_shared<SilentAnalytics>();
    });
    auto library = std::make_shared<ScriptedLibrary>();
    BookProvider books(library);
    HighlightProvider highlights(library);
    SettingsProvider settings(std::make_shared<SettingsService>(PreferencesStore::openFile(dir.filePath(QStringLiteral("prefs.ini")))));
    settings.loadSettings();
    RootObjects::handOver({.settings = [&settings] { return &settings; }});
    if (!QTest::qWaitFor([&] { return books.isLoaded() && highlights.isLoaded(); })) {
        qCritical("The scripted library did not load");
        return 1;
    }
    ReaderServices services;
    services.getFile = [epub, pdf](QString key) -> QCoro::Task<QString> {
        co_return QString(key.endsWith(QStringLiteral(".pdf")) ? pdf : epub); // a cache hit
    };
    services.books = &books;
    services.highlights = &highlights;
    services.settings = &settings;
    services.clock = Clock::system();
    ReaderServices::install(services);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.loadData(kHost);
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window || !QTest::qWaitForWindowExposed(window)) {
        std::printf("MISS: no window\n");
        return 1;
    }

    Book book;
    book.title = QStringLiteral("Large");
    book.author = QStringLiteral("Bench");
    book.fileName = QStringLiteral("large.epub");
    book.bookFileKey = QStringLiteral("v1/bench/large.epub");
    Book document = book;
    document.fileName = QStringLiteral("long.pdf");
    document.bookFileKey = QStringLiteral("v1/bench/long.pdf");
    document.type = BookType::PDF;

    const QString floors = QStringLiteral(KORVEL_BENCH_PAGES);
    const QString readPage = QStringLiteral("qrc:/qt/qml/Korvel/Reading/read_windows/ReadPage.qml");
    const QString documentPage = QStringLiteral("qrc:/qt/qml/Korvel/Document/DocumentPage.qml");
    const QUrl firstSection = unpackFirstSection(epub, dir.filePath(QStringLiteral("unpacked")));
    if (firstSection.isEmpty()) {
        std::printf("MISS: the EPUB could not be unpacked\n");
        return 1;
    }

    // The web engine's own start: a blank page in the first web view, then in a second.
    const QUrl blank(QStringLiteral("data:text/html,<title>blank</title>"));
    const double engineCold = plainPageRun(window, blank);
    const double engineWarm = plainPageRun(window, blank);
    std::printf("web engine start: %.1f ms (a blank page first %.1f ms, then %.1f ms)\n", engineCold - engineWarm,
                engineCold, engineWarm);

    struct Case
    {
        const char *name;
        double target;
        std::function<double()> app;
        std::function<double()> floor;
        const char *floorName;
        std::function<double()> other; // printed for the record
        const char *otherName;
    };
    const std::vector<Case> cases{
        {"5 MB EPUB", 2.0, [&] { return appRun(window, readPage, book); },
         [&] { return plainPageRun(window, firstSection); }, "its first section as a plain page",
         [&] { return floorRun(window, floors + QStringLiteral("/epub-alone.html"), epub); }, "foliate-js alone"},
        {"500-page PDF", 1.5, [&] { return appRun(window, documentPage, document); },
         [&] { return floorRun(window, floors + QStringLiteral("/pdf-alone.html"), pdf); }, "pdf.js drawing page 1",
         nullptr, nullptr},
    };

    bool pass = true;
    QStringList summary;
    for (const Case &c : cases) {
        const double first = c.app();
        c.floor(); // warm up the floor's page as the app's first open did
        std::vector<double> appTimes, floorTimes, otherTimes;
        for (int i = 0; i < runs; ++i) {
            appTimes.push_back(c.app());
            floorTimes.push_back(c.floor());
            if (c.other)
                otherTimes.push_back(c.other());
        }
        const auto failed = [](const std::vector<double> &times) {
            return !times.empty() && *std::min_element(times.begin(), times.end()) < 0;
        };
        if (first < 0 || failed(appTimes) || failed(floorTimes) || failed(otherTimes)) {
            std::printf("%s: a run did not finish\n", c.name);
            pass = false;
            continue;
        }
        const double appMs = median(appTimes), floorMs = median(floorTimes), ratio = appMs / floorMs;
        const double reopenRatio = appMs / first;
        std::printf("%s: first open %.1f ms; reopened %.1f ms (median of %d), %.2f times the first (target <= %.1f)\n",
                    c.name, first, appMs, runs, reopenRatio, reopenTarget);
        std::printf("%s: floor, %s: %.1f ms; ratio %.2f (target <= %.1f)\n", c.name, c.floorName, floorMs, ratio,
                    c.target);
        if (c.other)
            std::printf("%s: %s: %.1f ms (%.2f times the app)\n", c.name, c.otherName, median(otherTimes),
                        median(otherTimes) / appMs);
        summary.append(QStringLiteral("%1 %2x floor, reopen %3x").arg(QString::fromLatin1(c.name)).arg(ratio, 0, 'f', 2).arg(reopenRatio, 0, 'f', 2));
        pass = pass && ratio <= c.target && reopenRatio <= reopenTarget;
    }
    std::printf("%s %s\n", pass ? "PASS" : "MISS", qPrintable(summary.join(QStringLiteral(", "))));
    std::fflush(stdout);
    return pass ? 0 : 1;
}
