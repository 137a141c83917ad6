/*
 * Loads shared QML views one at a time into a single window and fails on a warning, then checks
 * the size and click of the standard button. The window is made once from inline QML and kept by
 * the engine; each view is created from its URL, parented into that window, drawn for a frame and
 * destroyed again. One test runs a separate probe program to prove that the warning check really
 * fails the function in which the warning occurs.
 */
#include "ui_test_support.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QProcess>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

// Every shared view loads with zero warnings; the standard action button draws as stated.
class TestSharedViews : public QObject
{
    Q_OBJECT

    QQuickWindow *m_window = nullptr;
    // Owns the window that m_window points to, so that pointer is valid for as long as this engine
    // lives.
    QQmlApplicationEngine m_engine;

public:
    static void initMain() { UiTest::isolateEnvironment(); }

private slots:
    void initTestCase()
    {
        UiTest::prepareApplication();
        // Lets the inline QML of the button test resolve its import of Korvel.Utils from the
        // resources.
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_engine.loadData("import QtQuick\nWindow { width: 800; height: 600; visible: true }");
        m_window = qobject_cast<QQuickWindow *>(m_engine.rootObjects().value(0));
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    void init() { UiTest::failOnWarnings(); }

    void viewLoadsWithoutWarnings_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("needsWindow");
        const QString utils = QStringLiteral("qrc:/qt/qml/Korvel/Utils/");
        const QString frame = QStringLiteral("qrc:/qt/qml/Korvel/Frame/");
        QTest::newRow("AppBar") << utils + "AppBar.qml" << false;
        QTest::newRow("ErrorDisplay") << utils + "ErrorDisplay.qml" << false;
        QTest::newRow("MaterialIcon") << utils + "MaterialIcon.qml" << false;
        QTest::newRow("ElevatedButton") << utils + "ElevatedButton.qml" << false;
        QTest::newRow("Navigator") << frame + "Navigator.qml" << false;
        QTest::newRow("ActionButtons") << frame + "ActionButtons.qml" << true;
        QTest::newRow("CustomTitleBar") << frame + "CustomTitleBar.qml" << true;
        // The screens that report their views, and the root's own pieces, load in
        // tests/ui/app against korvel-local.
    }

    void viewLoadsWithoutWarnings()
    {
        QFETCH(QString, source);
        QFETCH(bool, needsWindow);
        QQmlComponent component(&m_engine, QUrl(source));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        QVariantMap properties;
        // The window is handed over only to views that declare such a property; giving it to the
        // others would itself raise a warning.
        if (needsWindow)
            properties.insert(QStringLiteral("window"), QVariant::fromValue(m_window));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        QVERIFY2(object, qPrintable(component.errorString()));
        if (auto *item = qobject_cast<QQuickItem *>(object.get())) {
            // setParentItem sets the visual parent only; the unique_ptr still owns the object and
            // takes it out of the scene at the end. A size and a drawn frame are needed because
            // some bindings warn only once the item is laid out.
            item->setParentItem(m_window->contentItem());
            item->setSize(QSizeF(400, 300));
            QVERIFY(UiTest::waitForFrame(m_window));
        }
    }

    void aWarningFailsTheTestFunctionItHappensIn()
    {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        // Runs in a process of its own, since a warning raised here would fail this very test. The
        // arguments restrict the probe to the two named functions, the harmless one first.
        probe.start(QStringLiteral(KORVEL_WARNING_PROBE), {QStringLiteral("first"), QStringLiteral("viewThatWarnsWhenShown")});
        QVERIFY(probe.waitForFinished(60000));
        const QString output = QString::fromUtf8(probe.readAll());
        // A QTest program returns the number of failed functions, so 1 means the warning was
        // caught and nothing else failed.
        QVERIFY2(probe.exitCode() == 1, qPrintable(output)); // exactly one function failed
        QVERIFY2(output.contains(QRegularExpression("FAIL!  : WarningProbe::viewThatWarnsWhenShown\\(\\) Received a warning")),
                 qPrintable(output));
        QVERIFY(output.contains(QStringLiteral("PASS   : WarningProbe::first()")));
    }

    void elevatedButtonHasTheStandardShape()
    {
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nimport Korvel.Utils\n"
                          "ElevatedButton { iconName: 'menu_book'; label: 'Read Now'; color: '#6741FF' }",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        auto *button = qobject_cast<QQuickItem *>(object.get());
        QVERIFY2(button, qPrintable(component.errorString()));
        button->setParentItem(m_window->contentItem());
        QCOMPARE(button->width(), 150.0);
        QCOMPARE(button->height(), 40.0);
        // The signal is declared in QML and has no C++ member pointer, hence the string form of
        // the spy.
        QSignalSpy clicked(button, SIGNAL(clicked()));
        UiTest::click(button);
        QCOMPARE(clicked.count(), 1);
    }
};

QTEST_MAIN(TestSharedViews)
#include "tst_shared_views.moc"
