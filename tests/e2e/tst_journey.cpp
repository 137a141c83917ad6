// A new reader's first visit, driven through the real root against korvel-local (with its
// demo account): sign up, the code from the outbox, confirm, log in to an empty library;
// then the demo account's library with its covers, an EPUB uploaded through the frame
// showing the title and cover read from the file, its detail page, and its deletion.
#include "ui_test_support.h"

#include "app/korvel_app.h"
#include "core/deployment_settings.h"
#include "core/snack_bar.h"
#include "local_deployment.h"
#include "provider/authenticated_provider.h"
#include "core/clock.h"
#include "provider/book_provider.h"
#include "provider/highlight_provider.h"
#include "service/book_service.h"
#include "service/cache/s3_cache_manager.h"
#include "sync_wait.h"

#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

class TestJourney : public QObject
{
    Q_OBJECT

    LocalDeployment m_local{{QStringLiteral("--seed-demo"), QStringLiteral("demo@korvel.local")}};
    QTemporaryDir m_files;
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;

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
        if (!UiTest::settle(m_window))
            return false;
        QQuickItem *field = find(name);
        if (!field)
            return false;
        auto *input = field->property("field").value<QQuickItem *>();
        UiTest::typeInto(input ? input : field, text);
        return true;
    }
    QList<QQuickItem *> cells() { return UiTest::findAll(m_window->contentItem(), QStringLiteral("bookCell")); }
    QQuickItem *cellOf(const QString &fileName)
    {
        for (QQuickItem *cell : cells()) {
            if (cell->property("book").value<Book>().fileName == fileName)
                return cell;
        }
        return nullptr;
    }
    QObject *frameState()
    {
        QQuickItem *frame = find("customMenuBar");
        for (QObject *child : frame ? frame->findChildren<QObject *>() : QList<QObject *>()) {
            if (child->inherits("CustomMenuBarState"))
                return child;
        }
        return nullptr;
    }
private slots:
    void initTestCase()
    {
        UiTest::prepareApplication();
        QVERIFY2(m_local.start(), qPrintable(m_local.errorString()));
        DeploymentSettings::setCurrent(DeploymentSettings::fromFile(m_local.deploymentFile()));
        m_engine = new QQmlApplicationEngine(this);
        m_window = UiTest::startRoot(*m_engine);
        QVERIFY(m_window);
        m_window->resize(1100, 800);
    }

    void init() { UiTest::failOnWarnings(); }
    void cleanup() { UiTest::describeFailure(m_window); }

    // Every control of the screen shown has a name a screen reader can say.
    QString unnamedOn(const QString &screen)
    {
        const QStringList unnamed = UiTest::unnamedControls(m_window);
        return unnamed.isEmpty() ? QString() : screen + ": " + unnamed.join(QStringLiteral("; "));
    }

    void signUpConfirmAndLogIn()
    {
        const QString email = QStringLiteral("new.reader@example.com");
        const QString password = QStringLiteral("Correct-Horse-9");
        QVERIFY(UiTest::enableAccessibility());
        QTRY_VERIFY(find("signUpButton"));
        QVERIFY(UiTest::settle(m_window));
        QCOMPARE(unnamedOn("sign-in choices"), QString());
        QVERIFY(tap("signUpButton"));
        QVERIFY(UiTest::settle(m_window));
        QCOMPARE(unnamedOn("sign-up"), QString());
        QVERIFY(type("usernameField", "New Reader"));
        QVERIFY(type("emailField", email));
        QVERIFY(type("passwordField", password));
        UiTest::screenshot(m_window, "e2e-sign-up");
        QVERIFY(tap("signUpSubmit"));
        QTRY_VERIFY_WITH_TIMEOUT(find("confirmationScreen"), 20000);
        QVERIFY(UiTest::settle(m_window));
        QTRY_VERIFY(!find("signUpScreen"));
        QCOMPARE(unnamedOn("confirmation"), QString());

        const QString code = m_local.latestCode(email, "confirm_sign_up");
        QVERIFY(!code.isEmpty());
        QVERIFY(type("codeField", " " + code + " "));
        QVERIFY(tap("confirmSubmit"));
        // Back at the gate with the login screen for the address on top.
        QTRY_VERIFY_WITH_TIMEOUT(find("loginScreen"), 20000);
        QVERIFY(UiTest::settle(m_window));
        QCOMPARE(SnackBar::instance().text(), QStringLiteral("Account successfully confirmed! Please login."));
        QCOMPARE(find("emailField")->property("text").toString(), email);
        QCOMPARE(unnamedOn("login"), QString());
        // The way to a new password, and back from it.
        QVERIFY(tap("forgotPasswordButton"));
        QTRY_VERIFY(find("forgotPasswordScreen"));
        QVERIFY(UiTest::settle(m_window));
        QCOMPARE(unnamedOn("forgotten password"), QString());
        QVERIFY(tap("backButton"));
        QTRY_VERIFY(!find("forgotPasswordScreen"));
        QVERIFY(UiTest::settle(m_window));
        QVERIFY(type("passwordField", password));
        QVERIFY(tap("loginSubmit"));
        QTRY_VERIFY_WITH_TIMEOUT(find("customMenuBar"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(find("noBooks"), 20000);
        UiTest::screenshot(m_window, "e2e-empty-library");
        syncWait(KorvelApp::instance().authenticatedProvider()->logout());
        QTRY_VERIFY(find("loginButton"));
    }

    void demoLibraryUploadDetailAndDelete()
    {
        const auto [email, password] = m_local.demoAccount();
        QVERIFY(tap("loginButton"));
        // The local deployment's demo account fills the form in one step.
        QTRY_VERIFY(find("useDemoAccount") && find("useDemoAccount")->property("visible").toBool());
        QVERIFY(tap("useDemoAccount"));
        QCOMPARE(find("emailField")->property("text").toString(), email);
        QCOMPARE(find("passwordField")->property("text").toString(), password);
        UiTest::screenshot(m_window, "e2e-demo-login");
        QVERIFY(tap("loginSubmit"));
        QTRY_VERIFY_WITH_TIMEOUT(find("customMenuBar"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(cells().size() == 3, 20000);
        BookProvider *books = KorvelApp::instance().bookProvider();
        std::optional<Book> demoBook;
        for (const Book &book : books->books()) {
            QVERIFY(book.coverFileKey);
            QTRY_VERIFY_WITH_TIMEOUT(KorvelApp::instance().cache()->cachedFile(*book.coverFileKey), 20000);
            if (book.type == BookType::EPUB)
                demoBook = book;
        }
        QVERIFY(demoBook);
        UiTest::screenshot(m_window, "e2e-demo-library");

        // An EPUB of the reader's own, under a new name, through the frame's picker.
        const QString path = m_files.filePath("My Upload.epub");
        QVERIFY(QFile::copy(syncWait(KorvelApp::instance().bookService()->getFile(demoBook->bookFileKey)), path));
        QObject *state = frameState();
        QVERIFY(state);
        QMetaObject::invokeMethod(state, "upload");
        QObject *picker = nullptr; // the desktop's file dialog or the app's own picker, whichever opened
        QTRY_VERIFY([&] {
            for (QObject *child : find("customMenuBar")->findChildren<QObject *>("uploadPicker")) {
                if (child->property("visible").toBool())
                    picker = child;
            }
            return picker != nullptr;
        }());
        // Answered once it is open, as a reader can (a dialog closed while it is still fading
        // in keeps the next press for itself).
        QTRY_VERIFY(!picker->property("opened").isValid() || picker->property("opened").toBool());
        QVERIFY(UiTest::waitForFrame(m_window));
        UiTest::screenshot(m_window, "e2e-file-picker");
        // What the picker hands back when the file is chosen (the frame's test picks in it).
        QMetaObject::invokeMethod(state, "filesPicked", Q_ARG(QList<QUrl>, {QUrl::fromLocalFile(path)}));
        QMetaObject::invokeMethod(picker, "reject"); // its own answer comes second and is ignored
        QTRY_VERIFY(find("uploadBusy"));
        // The file's progress in the frame, when the run lasts long enough to be drawn.
        if (QTest::qWaitFor([this] { return find("uploadProgress") != nullptr; }, 5000))
            UiTest::screenshot(m_window, "e2e-upload-progress");
        QTRY_VERIFY_WITH_TIMEOUT(!state->property("uploading").toBool(), 60000);
        QCOMPARE(SnackBar::instance().text(), QStringLiteral("Books uploaded successfully!"));
        QTRY_VERIFY(cellOf("My Upload.epub"));
        const Book uploaded = *books->getBook("My Upload.epub");
        QCOMPARE(uploaded.title, demoBook->title); // read from the file by the library API
        QVERIFY(uploaded.coverFileKey);
        QVERIFY(uploaded.coverFileKey->endsWith(QLatin1String(".jpg")) || uploaded.coverFileKey->contains("My_Upload"));
        QCOMPARE(cellOf("My Upload.epub")->property("title").toString(), uploaded.title);
        QTRY_VERIFY_WITH_TIMEOUT(KorvelApp::instance().cache()->cachedFile(*uploaded.coverFileKey), 20000);
        UiTest::screenshot(m_window, "e2e-uploaded");

        // Its detail page, then its deletion.
        UiTest::click(cellOf("My Upload.epub"));
        QTRY_VERIFY(find("detailPage"));
        QVERIFY(UiTest::settle(m_window));
        QTRY_VERIFY(!find("coverFlight")); // the cover has landed
        QCOMPARE(find("detailTitle")->property("text").toString(), uploaded.title);
        QCOMPARE(find("openButton")->property("label").toString(), QStringLiteral("Read Now"));
        QVERIFY(tap("deleteButton"));
        QTRY_VERIFY(find("deleteQuestion"));
        QObject *dialog = find("detailPage")->findChild<QObject *>(QStringLiteral("deleteDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool()); // drawn once it has faded in
        UiTest::screenshot(m_window, "e2e-delete-dialog");
        QVERIFY(tap("confirmDelete"));
        QTRY_VERIFY_WITH_TIMEOUT(!find("detailPage"), 20000);
        QCOMPARE(SnackBar::instance().text(), uploaded.title + QStringLiteral(" has been deleted!"));
        QTRY_COMPARE(cells().size(), 3);
        QVERIFY(!books->getBook("My Upload.epub"));
        UiTest::screenshot(m_window, "e2e-after-delete");
    }

    // The demo reader signs out and the new reader signs in: from the sign-out on, nothing
    // of the demo reader's is held or drawn, not while the new reader's library is still
    // on its way either.
    void signOutForgetsTheLastReader()
    {
        BookProvider *books = KorvelApp::instance().bookProvider();
        HighlightProvider *highlights = KorvelApp::instance().highlightProvider();
        QTRY_VERIFY_WITH_TIMEOUT(books->isLoaded() && books->books().size() == 3, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(highlights->isLoaded(), 20000);
        const Book demo = books->books().first();
        QVERIFY(syncWait(highlights->createHighlight(CfiHighlight::create(
            demo.author, demo.fileName, demo.title, "epubcfi(/6/4!/4/2,/1:0,/1:5)", "The demo reader's words",
            *Clock::system()))));

        QStringList seenAfterSignOut; // the demo reader's items and highlights, at any change
        bool signedOut = false;
        const auto look = [&] {
            if (!signedOut)
                return;
            for (const Book &book : books->books())
                seenAfterSignOut.append(book.title);
            for (const auto &highlight : highlights->highlights())
                seenAfterSignOut.append(highlight->text);
            for (QQuickItem *cell : cells())
                seenAfterSignOut.append(cell->property("title").toString());
        };
        auto *auth = KorvelApp::instance().authenticatedProvider();
        QObject watching; // the connections end with this test, however it ends
        connect(books, &BookProvider::changed, &watching, look);
        connect(highlights, &HighlightProvider::changed, &watching, look);
        connect(auth, &AuthenticatedProvider::changed, &watching, look);
        signedOut = true;
        syncWait(auth->logout());
        QTRY_VERIFY(find("loginButton"));
        look();

        QVERIFY(tap("loginButton"));
        QVERIFY(type("emailField", QStringLiteral("new.reader@example.com")));
        QVERIFY(type("passwordField", QStringLiteral("Correct-Horse-9")));
        QVERIFY(tap("loginSubmit"));
        QTRY_VERIFY_WITH_TIMEOUT(find("customMenuBar"), 20000);
        look();
        QTRY_VERIFY_WITH_TIMEOUT(find("noBooks"), 20000);
        look();
        QVERIFY2(seenAfterSignOut.isEmpty(), qPrintable(seenAfterSignOut.join(", ")));
        QVERIFY(highlights->highlights().isEmpty());
        syncWait(auth->logout());
        QTRY_VERIFY(find("loginButton"));
    }

    void cleanupTestCase()
    {
        delete m_engine;
        m_engine = nullptr;
    }
};

QTEST_MAIN(TestJourney)
#include "tst_journey.moc"
