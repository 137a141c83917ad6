// The transcript of a ten-hour audiobook (100,000 generated words, 200 highlights):
//   parse: reading the file into words, marking the highlights and making the rows, once
//     per file (target <= 50 ms);
//   move: one change of the current word in the live transcript view, scroll included
//     (target <= 1 ms median);
//   memory: what the transcript view adds to the resident set (target <= 60 MB).
// Each is printed beside what the re-parse-per-redraw approach costs on the same data: re-reading,
// re-parsing and re-laying out the whole text on every redraw, as one text item.
// Run under a display: xvfb-run build/release/bin/bench_transcript (the targets are for
// optimised code; a debug build prints its figures too, and says so).
#include "transcript_bench_data.h"

#include "core/clock.h"
#include "core/preferences_store.h"
#include "models/word_segment.h"
#include "provider/root_objects.h"
#include "provider/settings_provider.h"
#include "screens/listen/listen_services.h"
#include "screens/listen/widget/transcript_lines.h"
#include "screens/listen/widget/transcript_state.h"
#include "service/settings_service.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(Korvel_CorePlugin)
Q_IMPORT_QML_PLUGIN(Korvel_ListeningPlugin)

using namespace TranscriptBenchData;

namespace {

constexpr double kParseTargetMs = 50;
constexpr double kMoveTargetMs = 1;
constexpr double kMemoryTargetMb = 60;
constexpr double kWidth = 696; // the text column: at most 720 less its padding

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

void settle(int rounds = 10)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The app's settings and the transcript's services over the file, as the screen has them.
void prepare(const QString &dir, const QString &transcriptPath)
{
    static SettingsProvider settings(std::make_shared<SettingsService>(
        PreferencesStore::openFile(dir + QStringLiteral("/preferences.ini"))));
    settings.loadSettings();
    RootObjects::handOver({.settings = [] { return &settings; }});
    ListenServices services;
    services.getFile = [transcriptPath](QString) -> QCoro::Task<QString> { co_return transcriptPath; };
    services.settings = &settings;
    services.clock = Clock::system();
    ListenServices::install(services);
}

// The live transcript view in a window, followed to `position`.
QQuickItem *transcriptView(QQuickView &view, TranscriptState **state)
{
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(900, 600);
    view.show();
    settle();
    QQmlComponent component(view.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Korvel/Listening/widget/Transcript.qml")));
    Book book;
    book.fileName = QStringLiteral("book.mp3");
    book.transcriptFileKey = QStringLiteral("v1/u/book.mp3.transcript");
    auto *item = qobject_cast<QQuickItem *>(
        component.createWithInitialProperties({{QStringLiteral("book"), QVariant::fromValue(book)}}));
    if (!item)
        return nullptr;
    item->setParent(view.contentItem()); // goes with the view
    item->setParentItem(view.contentItem());
    item->setSize(QSizeF(900, 600));
    *state = item->findChild<TranscriptState *>(QStringLiteral("transcriptState"));
    QElapsedTimer wait;
    wait.start();
    while ((*state)->status() == TranscriptState::Status::Loading && wait.elapsed() < 20000)
        settle(1);
    return (*state)->status() == TranscriptState::Status::Ready ? item : nullptr;
}

// Child process: what one way of showing the transcript adds to the resident set, in KB.
int measureMemory(const QString &how)
{
    QQuickView view;
    view.setColor(Qt::white);
    view.resize(900, 600);
    view.show();
    settle(20);
    const qint64 before = residentKb();
    if (how == QLatin1String("ours")) {
        TranscriptState *state = nullptr;
        QQuickItem *item = transcriptView(view, &state);
        if (!item)
            return 1;
        state->positionEventHandler(state->words().at(kWords / 2).startMillis + 10);
    } else {
        const QByteArray file = tenHourTranscript();
        TranscriptWords words = TranscriptWords::parse(QString::fromUtf8(file));
        words.applyHighlights(highlights(words));
        QQmlComponent component(view.engine());
        component.setData("import QtQuick\nFlickable { contentHeight: text.height; clip: true\n"
                          "  property alias html: text.text\n"
                          "  TextEdit { id: text; width: 696; readOnly: true; textFormat: TextEdit.RichText;"
                          " wrapMode: TextEdit.Wrap; font.pixelSize: 16 } }",
                          QUrl());
        auto *item = qobject_cast<QQuickItem *>(component.create());
        if (!item)
            return 1;
        item->setParent(view.contentItem());
        item->setProperty("html", wholeTextHtml(words, kWords / 2, QColor(0xFF, 0xEB, 0x3B)));
        item->setParentItem(view.contentItem());
        item->setSize(QSizeF(900, 600));
    }
    settle(20);
    std::printf("RSS_DELTA_KB %lld\n", residentKb() - before);
    return 0;
}

double childMemoryMb(const QString &how, const QString &dir)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory"), how, dir});
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        return -1;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("RSS_DELTA_KB "))
            return line.mid(13).toDouble() / 1024.0;
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QTemporaryDir scratch;
    const QStringList arguments = app.arguments();
    const bool child = arguments.size() >= 4 && arguments.at(1) == QLatin1String("--memory");
    const QString dir = child ? arguments.at(3) : scratch.path();
    const QString transcriptPath = dir + QStringLiteral("/transcript.txt");
    if (!child) {
        QFile file(transcriptPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(tenHourTranscript()) < 0) {
            std::printf("the transcript could not be written\nMISS\n");
            return 1;
        }
    }
    prepare(dir, transcriptPath);
    if (child)
        return measureMemory(arguments.at(2));

    QFile file(transcriptPath);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    const QColor yellow(0xFF, 0xEB, 0x3B, 128);

    // Parse: once per file here, on every redraw in the re-parse-per-redraw approach.
    std::vector<double> parse, redraw;
    QList<std::shared_ptr<Highlight>> spans;
    int rows = 0;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer timer;
        timer.start();
        TranscriptWords words = TranscriptWords::parse(QString::fromUtf8(bytes));
        if (spans.isEmpty())
            spans = highlights(words);
        words.applyHighlights(spans);
        TranscriptLines lines;
        lines.reset(&words);
        parse.push_back(msSince(timer));
        rows = lines.rowCount();
    }
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        if (reparsingRedraw(bytes, spans, kWords / 2 + run, yellow, kWidth) <= 0) {
            std::printf("the re-parsing redraw laid nothing out\nMISS\n");
            return 1;
        }
        redraw.push_back(msSince(timer));
    }

    // Move: the live view following 2,000 consecutive words from the middle of the book.
    QQuickView view;
    TranscriptState *state = nullptr;
    if (!transcriptView(view, &state)) {
        std::printf("the transcript view did not load\nMISS\n");
        return 1;
    }
    std::vector<double> moves;
    for (int i = kWords / 2; i < kWords / 2 + 2000; ++i) {
        const qint64 at = state->words().at(i).startMillis + 10;
        QElapsedTimer timer;
        timer.start();
        state->positionEventHandler(at);
        moves.push_back(msSince(timer));
        if (state->currentSegment() != i) {
            std::printf("word %d was not followed\nMISS\n", i);
            return 1;
        }
        if (i % 25 == 0)
            settle(1); // frames are drawn between words, as while playing
    }

    const double ourMemory = childMemoryMb(QStringLiteral("ours"), dir);
    const double theirMemory = childMemoryMb(QStringLiteral("whole"), dir);
    if (ourMemory < 0 || theirMemory < 0) {
        std::printf("a memory measurement failed\nMISS\n");
        return 1;
    }

    const double parseMs = median(parse), redrawMs = median(redraw), moveMs = median(moves);
    std::sort(moves.begin(), moves.end());
    const double move95 = moves[moves.size() * 95 / 100];
    std::printf("transcript: %d words, %d highlights, %d rows, %.1f MB of text (%s build)\n", kWords, kHighlights,
                rows, bytes.size() / 1e6, KORVEL_BUILD_TYPE);
    std::printf("parse, once per file:           %9.1f ms (median of 7; target <= %.0f ms)\n", parseMs, kParseTargetMs);
    std::printf("  re-parse per redraw:          %9.1f ms (median of 3; ratio %.1f)\n", redrawMs, redrawMs / parseMs);
    std::printf("move the current word:          %9.3f ms median, %.3f ms at the 95th percentile (target <= %.0f ms)\n",
                moveMs, move95, kMoveTargetMs);
    std::printf("  re-parse per redraw:          %9.1f ms (ratio %.0f)\n", redrawMs, redrawMs / moveMs);
    std::printf("resident memory of the view:    %9.1f MB (target <= %.0f MB)\n", ourMemory, kMemoryTargetMb);
    std::printf("  one text item for all:        %9.1f MB (ratio %.2f)\n", theirMemory, theirMemory / ourMemory);
    const bool pass = parseMs <= kParseTargetMs && moveMs <= kMoveTargetMs && ourMemory <= kMemoryTargetMb;
    std::printf("%s parse %.1f ms, move %.3f ms, memory %.1f MB\n", pass ? "PASS" : "MISS", parseMs, moveMs, ourMemory);
    return pass ? 0 : 1;
}
