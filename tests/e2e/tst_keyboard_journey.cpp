// A reader who uses no mouse, through the real root against korvel-local's demo library, in
// the layout of the platform the test runs as: signs in, opens the book from the grid and
// turns its pages, goes back, plays and pauses the audiobook, and signs out, with keys
// alone. The window counts every mouse, touch and wheel event it gets: none may come.
#include "app/startup.h"
#include "core/deployment_settings.h"
#include "item_journey.h"
#include "screens/listen/listen_services.h"
#include "service/audio/media_player.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTest>

class TestKeyboardJourney : public ItemJourney
{
    Q_OBJECT

    int m_pointerEvents = 0;
    QString m_stuckAt; // the step of openWithKeys that did not happen

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::Wheel:
            ++m_pointerEvents;
            break;
        default:
            break;
        }
        return ItemJourney::eventFilter(watched, event);
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(m_window, key, modifiers);
        QTest::qWait(20);
    }
    void typeText(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(m_window, c.toLatin1());
    }
    // Whether the item with the keyboard is the named one or inside it.
    bool focusIsIn(const QString &name)
    {
        for (QQuickItem *item = m_window->activeFocusItem(); item; item = item->parentItem()) {
            if (item->objectName() == name)
                return true;
        }
        return false;
    }
    // Tab, as often as it takes (at most 40 times), until the named item has the keyboard.
    bool tabTo(const QString &name)
    {
        for (int presses = 0; presses < 40; ++presses) {
            if (focusIsIn(name))
                return true;
            key(Qt::Key_Tab);
        }
        return focusIsIn(name);
    }
    // The arrows move the grid's ring from where it is to the cell of that file.
    bool ringOn(const QString &fileName)
    {
        QQuickItem *grid = find(QStringLiteral("libraryGrid"));
        if (!grid)
            return false;
        for (int presses = 0; presses < 20; ++presses) {
            auto *current = grid->property("currentItem").value<QQuickItem *>();
            if (current && current->property("book").value<Book>().fileName == fileName)
                return true;
            key(Qt::Key_Right);
        }
        return false;
    }
    // From the library: to the item's cover, Enter, then Enter on the detail page's open button.
    // Nothing when a step did not happen; m_stuckAt then says which.
    QQuickItem *openWithKeys(const Book &book, const QString &screen)
    {
        const auto stuck = [this](const char *step) {
            m_stuckAt = QString::fromLatin1(step);
            return nullptr;
        };
        if (!tabTo(QStringLiteral("libraryGrid")))
            return stuck("Tab to the grid");
        if (!ringOn(book.fileName))
            return stuck("arrows to the cover");
        shot(QStringLiteral("keys-ring-") + LibraryEnums::memberName(book.type).toLower());
        key(Qt::Key_Return);
        if (!QTest::qWaitFor([&] { return find(QStringLiteral("detailPage")); }, 20000) || !UiTest::settle(m_window))
            return stuck("Enter on the cover");
        if (!QTest::qWaitFor([&] { return focusIsIn(QStringLiteral("openButton")); }, 10000))
            return stuck("the open button's focus");
        QTest::qWait(400); // the cover's flight
        shot(QStringLiteral("keys-detail"));
        key(Qt::Key_Return);
        if (!QTest::qWaitFor([&] { return find(screen); }, 20000) || !UiTest::settle(m_window))
            return stuck("Enter on the open button");
        return find(screen);
    }
    // Esc: the screen closes and its detail page shows.
    bool backToDetail()
    {
        key(Qt::Key_Escape);
        if (!QTest::qWaitFor([&] { return find(QStringLiteral("detailPage")) && UiTest::settle(m_window); }, 10000)) {
            qInfo() << "Esc did not close the screen; the keyboard is on" << m_window->activeFocusItem();
            return false;
        }
        return true;
    }
    // Esc twice: the screen, then the detail page, and the library shows with its grid.
    bool backToLibrary()
    {
        if (!backToDetail())
            return false;
        key(Qt::Key_Escape);
        return QTest::qWaitFor([&] { return !find(QStringLiteral("detailPage")); }, 10000) && UiTest::settle(m_window);
    }

private slots:
    void initTestCase()
    {
        UiTest::prepareApplication();
        QVERIFY2(m_local.start(), qPrintable(m_local.errorString()));
        DeploymentSettings::setCurrent(DeploymentSettings::fromFile(m_local.deploymentFile()));
        QVERIFY(startApp());
        m_window->installEventFilter(this);
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        // The player as the app makes it, but silent.
        ListenServices services = ListenServices::production();
        services.player.audioOutput = QStringLiteral("null");
        ListenServices::install(services);
    }

    void init() { failOnWarnings(); }
    void cleanup() { UiTest::describeFailure(m_window); }

    void cleanupTestCase()
    {
        ListenServices::install(std::nullopt);
        delete m_engine;
        m_engine = nullptr;
    }

    void signInReadListenAndSignOutWithKeysAlone()
    {
        const auto [email, password] = m_local.demoAccount();
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("loginButton")), 20000);
        QVERIFY(UiTest::settle(m_window));
        QVERIFY(tabTo(QStringLiteral("loginButton")));
        key(Qt::Key_Space);
        QTRY_VERIFY(find(QStringLiteral("loginScreen")));
        QVERIFY(UiTest::settle(m_window));
        // The cursor waits in the address field; Enter moves on to the password, then signs in.
        QTRY_VERIFY(focusIsIn(QStringLiteral("emailField")));
        typeText(email);
        key(Qt::Key_Return);
        QTRY_VERIFY(focusIsIn(QStringLiteral("passwordField")));
        typeText(password);
        key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(UiTest::findAll(m_window->contentItem(), QStringLiteral("bookCell")).size(), 3, 20000);
        QVERIFY(UiTest::settle(m_window));
        shot(QStringLiteral("keys-library"));

        // The book: opened from its cover, two pages on, one back, and Esc to the library.
        const Book book = demo(BookType::EPUB);
        QQuickItem *reading = openWithKeys(book, QStringLiteral("readPage"));
        QVERIFY2(reading, qPrintable(m_stuckAt));
        QObject *reader = stateOf(reading, "ReadPageState");
        QTRY_VERIFY_WITH_TIMEOUT(reader->property("currentPage").toInt() > 0, 30000);
        const QString first = settledPosition(book);
        QVERIFY(!first.isEmpty());
        key(m_windows ? Qt::Key_Right : Qt::Key_PageDown);
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(ItemScripts::kBookCfi).toString() != first, 15000);
        const QString second = settledPosition(book);
        QVERIFY(!second.isEmpty());
        key(m_windows ? Qt::Key_Left : Qt::Key_PageUp);
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(ItemScripts::kBookCfi).toString() != second, 15000);
        QVERIFY(!settledPosition(book).isEmpty());
        // Kept with how far through the book that page is.
        const double progress = books()->getBook(book.fileName)->bookmark->progress.value_or(-1);
        QVERIFY2(progress > 0 && progress < 1, qPrintable(QString::number(progress)));

        // On the detail page the delete question, asked with the keys, takes them: Esc
        // closes it and nothing more; the next Esc leaves the page.
        QVERIFY(backToDetail());
        QVERIFY(tabTo(QStringLiteral("deleteButton")));
        key(Qt::Key_Return);
        QTRY_VERIFY(find(QStringLiteral("deleteQuestion")));
        QTest::qWait(300); // the dialog's entrance
        key(Qt::Key_Escape);
        QTRY_VERIFY(!find(QStringLiteral("deleteQuestion")));
        QVERIFY(UiTest::settle(m_window));
        QVERIFY(find(QStringLiteral("detailPage")));
        QVERIFY(focusIsIn(QStringLiteral("deleteButton")));
        QVERIFY(books()->getBook(book.fileName));
        key(Qt::Key_Escape);
        QTRY_VERIFY(!find(QStringLiteral("detailPage")));
        QVERIFY(UiTest::settle(m_window));

        // The audiobook: opened the same way, playing at once; Space pauses and plays on.
        QQuickItem *listening = openWithKeys(demo(BookType::MP3), QStringLiteral("listenPage"));
        QVERIFY2(listening, qPrintable(m_stuckAt));
        auto *player = listening->findChild<MediaPlayer *>();
        QVERIFY(player);
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 20000);
        key(Qt::Key_Space);
        QTRY_VERIFY(!player->isPlaying());
        key(Qt::Key_Space);
        QTRY_VERIFY(player->isPlaying());
        QVERIFY(backToLibrary());

        // Signed out from the settings tab.
        key(Qt::Key_4, Qt::ControlModifier);
        QTRY_VERIFY(find(QStringLiteral("settingsPage")));
        QVERIFY(UiTest::settle(m_window));
        QVERIFY(tabTo(QStringLiteral("signOutTile")));
        key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("loginButton")), 20000);

        QCOMPARE(m_pointerEvents, 0);
    }

};

// The web engine is set up before the application object, as start-up does.
int main(int argc, char *argv[])
{
    Startup::initWebViews();
    UiTest::isolateEnvironment();
    QGuiApplication app(argc, argv);
    TestKeyboardJourney test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keyboard_journey.moc"
