#pragma once

// What the item journeys share: the real root against korvel-local's demo library, and a
// reader's hands and eyes on it (taps, scripts run in the reader page, the page's pixels).
#include "app/korvel_app.h"
#include "core/platform.h"
#include "item_scripts.h"
#include "local_deployment.h"
#include "provider/book_provider.h"
#include "provider/highlight_provider.h"
#include "provider/settings_provider.h"
#include "models/reading_settings.h"
#include "screens/read/reader_channel.h"
#include "ui_test_support.h"

#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <functional>

class ItemJourney : public QObject
{
protected:
    // korvel-local with the demo library unless other arguments are given.
    explicit ItemJourney(QStringList serverArguments = {QStringLiteral("--seed-demo"), QStringLiteral("demo@korvel.local")})
        : m_local(std::move(serverArguments))
    {
    }

    LocalDeployment m_local;
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
    QObject *m_evaluator = nullptr; // runs a script in the reader page shown
    bool m_windows = false;

    // Every warning fails the test, but the ones QtWebEngine 6.4 prints when its QML types
    // are first registered.
    static void failOnWarnings()
    {
        QTest::failOnWarning(QRegularExpression(
            QStringLiteral("^(?!QWebEngine(CertificateError|FullScreenRequest|LoadingInfo) is neither a QObject).*"),
            QRegularExpression::DotMatchesEverythingOption));
    }

    // The root in a window of a reader's size, and the script runner for its reader pages.
    bool startApp()
    {
        m_windows = Platform::current() == Platform::Os::Windows;
        m_engine = new QQmlApplicationEngine(this);
        m_window = UiTest::startRoot(*m_engine);
        if (!m_window)
            return false;
        m_window->resize(1100, 800);
        QQmlComponent evaluator(m_engine);
        evaluator.setData("import QtQml\nQtObject {\n    signal evaluated(var result)\n"
                          "    function evaluate(view, script) { view.runJavaScript(script, result => evaluated(result)) }\n}\n",
                          QUrl());
        m_evaluator = evaluator.create();
        if (!m_evaluator)
            qWarning() << evaluator.errorString();
        else
            m_evaluator->setParent(this);
        return m_evaluator != nullptr;
    }

    QQuickItem *find(const QString &name) { return UiTest::findItem(m_window, name); }
    bool tap(const QString &name)
    {
        if (!UiTest::settle(m_window) || !QTest::qWaitFor([&] { return find(name) != nullptr; }, 10000))
            return false;
        UiTest::click(find(name));
        return UiTest::settle(m_window);
    }
    // Types into the text field of the form field with that name.
    bool type(const QString &name, const QString &text)
    {
        if (!UiTest::settle(m_window) || !QTest::qWaitFor([&] { return find(name) != nullptr; }, 10000))
            return false;
        QQuickItem *field = find(name);
        auto *input = field->property("field").value<QQuickItem *>();
        UiTest::typeInto(input ? input : field, text);
        return true;
    }
    QObject *frameState() { return stateOf(find(QStringLiteral("customMenuBar")), "CustomMenuBarState"); }

    // A new reader: sign up, the mailed code, log in to an empty library.
    bool signUpAndLogIn(const QString &name, const QString &email, const QString &password)
    {
        if (!tap(QStringLiteral("signUpButton")) || !type(QStringLiteral("usernameField"), name)
            || !type(QStringLiteral("emailField"), email) || !type(QStringLiteral("passwordField"), password)
            || !tap(QStringLiteral("signUpSubmit"))
            || !QTest::qWaitFor([&] { return find(QStringLiteral("confirmationScreen")); }, 20000)
            || !UiTest::settle(m_window))
            return false;
        const QString code = m_local.latestCode(email, "confirm_sign_up");
        return !code.isEmpty() && type(QStringLiteral("codeField"), code) && tap(QStringLiteral("confirmSubmit"))
            && QTest::qWaitFor([&] { return find(QStringLiteral("loginScreen")); }, 20000) && UiTest::settle(m_window)
            && type(QStringLiteral("passwordField"), password) && tap(QStringLiteral("loginSubmit"))
            && QTest::qWaitFor([&] { return find(QStringLiteral("noBooks")); }, 20000);
    }

    // The files chosen in the frame's upload entry, answered once the picker is open, as a
    // reader can (a dialog closed while it is still fading in keeps the next press for
    // itself); true once the upload has ended.
    bool uploadThroughFrame(const QList<QUrl> &files)
    {
        QObject *state = frameState();
        if (!state)
            return false;
        QMetaObject::invokeMethod(state, "upload");
        QObject *picker = nullptr; // the desktop's file dialog or the app's own picker
        const bool open = QTest::qWaitFor([&] {
            for (QObject *child : find(QStringLiteral("customMenuBar"))->findChildren<QObject *>(QStringLiteral("uploadPicker"))) {
                if (child->property("visible").toBool())
                    picker = child;
            }
            return picker && (!picker->property("opened").isValid() || picker->property("opened").toBool());
        }, 10000);
        if (!open)
            return false;
        QMetaObject::invokeMethod(state, "filesPicked", Q_ARG(QList<QUrl>, files));
        QMetaObject::invokeMethod(picker, "reject"); // its own answer comes second and is ignored
        return QTest::qWaitFor([&] { return !state->property("uploading").toBool(); }, 60000);
    }

    // The passage the book page shows: its CFI and text.
    QJsonObject shownPassage()
    {
        return QJsonDocument::fromJson(evaluate(ItemScripts::kShownPassage).toString().toUtf8()).object();
    }

    // A passage highlighted: the page's report of it over its channel, as the page sends it
    // when the reader chooses Highlight on a selection.
    static bool highlightThroughPage(QQuickItem *page, const QJsonObject &passage)
    {
        auto *channel = page->findChild<ReaderChannel *>();
        if (!channel)
            return false;
        channel->endpoint()->send(QString::fromUtf8(QJsonDocument(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("highlight.added")},
            {QStringLiteral("cfiRange"), passage.value(QStringLiteral("cfi"))},
            {QStringLiteral("text"), passage.value(QStringLiteral("text"))}}).toJson(QJsonDocument::Compact)));
        return true;
    }

    // A book page turned on: the Windows tool bar's button; elsewhere Page Down.
    bool turnPage()
    {
        if (m_windows)
            return tap(QStringLiteral("nextButton"));
        find(QStringLiteral("webArea"))->forceActiveFocus();
        QTest::keyClick(m_window, Qt::Key_PageDown);
        return true;
    }
    void shot(const QString &name)
    {
        UiTest::screenshot(m_window, (m_windows ? QStringLiteral("windows-") : QStringLiteral("default-")) + name);
    }
    static QObject *stateOf(QQuickItem *page, const char *className)
    {
        for (QObject *child : page ? page->findChildren<QObject *>() : QList<QObject *>()) {
            if (child->inherits(className))
                return child;
        }
        return nullptr;
    }

    QVariant evaluate(const QString &script)
    {
        QQuickItem *view = find(QStringLiteral("readerWebEngineView"));
        if (!view)
            return {};
        QSignalSpy spy(m_evaluator, SIGNAL(evaluated(QVariant)));
        QMetaObject::invokeMethod(m_evaluator, "evaluate", Q_ARG(QVariant, QVariant::fromValue<QObject *>(view)),
                                  Q_ARG(QVariant, script));
        return spy.wait(10000) ? spy.first().first() : QVariant();
    }
    bool waitUntil(const QString &script, int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&] { return evaluate(script).toBool(); }, timeoutMs);
    }

    // Pixels of the reader page shown in the light theme's yellow highlight, painted at a
    // third of its strength over the white page.
    int highlightPixels()
    {
        QQuickItem *view = find(QStringLiteral("readerWebEngineView"));
        if (!view || !UiTest::waitForFrame(m_window))
            return -1;
        const QImage shown = m_window->grabWindow();
        const QRect area = view->mapRectToScene(QRectF(0, 0, view->width(), view->height())).toRect() & shown.rect();
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = shown.pixelColor(x, y);
                count += pixel.red() >= 245 && pixel.green() >= 225 && pixel.blue() >= 150 && pixel.blue() <= 225;
            }
        }
        return count;
    }

    // The lightness of the reader page a few pixels inside its top left corner, in the
    // margin around the text.
    int marginLightness()
    {
        QQuickItem *view = find(QStringLiteral("readerWebEngineView"));
        if (!view || !UiTest::waitForFrame(m_window))
            return -1;
        return m_window->grabWindow().pixelColor(view->mapToScene(QPointF(6, 6)).toPoint()).lightness();
    }

    // The book page's position once it has stopped moving (foliate reports a turn in a few
    // steps while the section lays out) and the library holds it as the bookmark; empty
    // when it does not settle.
    QString settledPosition(const Book &book)
    {
        QString last;
        QElapsedTimer still;
        still.start();
        const bool settled = QTest::qWaitFor([&] {
            const QString now = evaluate(ItemScripts::kBookCfi).toString();
            if (now != last) {
                last = now;
                still.restart();
                return false;
            }
            return !now.isEmpty() && still.elapsed() > 800 && bookmarkOf(book) == now;
        }, 20000);
        return settled ? last : QString();
    }

    // The reader's place as the reader screen shows it: chapter and page.
    static QString placeOf(QObject *reader)
    {
        return reader->property("titleText").toString() + QStringLiteral(" | ") + reader->property("pageIndicator").toString();
    }

    static BookProvider *books() { return KorvelApp::instance().bookProvider(); }
    static HighlightProvider *highlights() { return KorvelApp::instance().highlightProvider(); }
    static Book demo(BookType type)
    {
        for (const Book &book : books()->books()) {
            if (book.type == type)
                return book;
        }
        return {};
    }
    static QString bookmarkOf(const Book &book)
    {
        const auto now = books()->getBook(book.fileName);
        return now && now->bookmark ? now->bookmark->position : QString();
    }

    // From the library: the item's detail page, its open button with this label, and the
    // item screen with this object name once it is shown.
    QQuickItem *cellOf(const Book &book)
    {
        for (QQuickItem *each : UiTest::findAll(m_window->contentItem(), QStringLiteral("bookCell"))) {
            if (each->property("book").value<Book>().fileName == book.fileName)
                return each;
        }
        return nullptr;
    }
    // The library marks the item as one that opens without a network.
    bool markedOffline(const Book &book)
    {
        QQuickItem *cell = cellOf(book);
        return cell && UiTest::findItem(cell, QStringLiteral("offlineMark"));
    }
    bool openDetail(const Book &book)
    {
        QQuickItem *cell = cellOf(book);
        if (!cell || !UiTest::settle(m_window))
            return false;
        UiTest::click(cell);
        return QTest::qWaitFor([&] { return find(QStringLiteral("openButton")); }, 10000) && UiTest::settle(m_window);
    }
    QQuickItem *openFromLibrary(const Book &book, const QString &label, const QString &pageName)
    {
        if (!openDetail(book) || find(QStringLiteral("openButton"))->property("label").toString() != label)
            return nullptr;
        return reopen(pageName);
    }
    // The listening screen's player once it has loaded and plays (it starts by itself; the
    // play button otherwise); null when it does not.
    QObject *playingPlayer(QQuickItem *listenPage)
    {
        QObject *listen = listenPage ? stateOf(listenPage, "ListenPageState") : nullptr;
        auto *player = listen ? listen->property("player").value<QObject *>() : nullptr;
        if (!player || !QTest::qWaitFor([&] { return player->property("hasSource").toBool(); }, 30000))
            return nullptr;
        const auto playing = [&] { return player->property("playing").toBool(); };
        if (!QTest::qWaitFor(playing, 3000) && !tap(QStringLiteral("playButton")))
            return nullptr;
        return QTest::qWaitFor(playing, 10000) ? player : nullptr;
    }
    QQuickItem *reopen(const QString &pageName)
    {
        if (!tap(QStringLiteral("openButton")) || !QTest::qWaitFor([&] { return find(pageName); }, 20000))
            return nullptr;
        return UiTest::settle(m_window) ? find(pageName) : nullptr;
    }
    // The screen's own close button (behind the bar's button on the other book variant),
    // back on the detail page.
    bool close(const QString &pageName)
    {
        if (pageName == QStringLiteral("readPage") && !m_windows && !tap(QStringLiteral("barToggleButton")))
            return false;
        if (!tap(QStringLiteral("backButton")))
            return false;
        return QTest::qWaitFor([&] { return !find(pageName) && find(QStringLiteral("detailPage")); }, 10000)
            && UiTest::settle(m_window);
    }
    bool backToLibrary()
    {
        return tap(QStringLiteral("backButton"))
            && QTest::qWaitFor([&] { return !find(QStringLiteral("detailPage")) && find(QStringLiteral("libraryScreen")); }, 10000);
    }
    // Both themes of the screen shown now, when screenshots are asked for: the app's theme,
    // and a book screen's reading theme as its settings sheet saves it.
    void shotInBothThemes(const QString &name, QQuickItem *page)
    {
        if (qEnvironmentVariableIsEmpty("KORVEL_SCREENSHOTS"))
            return;
        shot(name + QStringLiteral("-light"));
        SettingsProvider &settings = UiTest::settings();
        const ReadingSettings reading = settings.readingSettings();
        QObject *book = stateOf(page, "ReadPageState");
        const auto readIn = [&](const QString &theme) {
            const ReadingSettings themed{reading.font, reading.fontSize, theme};
            if (book)
                QMetaObject::invokeMethod(book, "saveReadingSettings", Q_ARG(ReadingSettings, themed),
                                      Q_ARG(ReadingLayout, book->property("readingLayout").value<ReadingLayout>()));
        };
        settings.updateThemeMode(ThemeMode::dark);
        readIn(QStringLiteral("dark"));
        QTest::qWait(1000); // the reader page repaints in its own time
        shot(name + QStringLiteral("-dark"));
        settings.updateThemeMode(ThemeMode::light);
        readIn(reading.theme);
        QTest::qWait(500);
    }
};
