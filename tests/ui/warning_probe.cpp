// Not a test of its own: tst_shared_views runs it to prove that the UI helper fails every
// test function (not only the first) on a QML warning.
#include "ui_test_support.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTest>

class WarningProbe : public QObject
{
    Q_OBJECT

    QQmlApplicationEngine m_engine;

public:
    static void initMain() { UiTest::isolateEnvironment(); }

private slots:
    void initTestCase() { UiTest::prepareApplication(); }
    void init() { UiTest::failOnWarnings(); }

    void first() { QVERIFY(true); }

    // A view whose binding warns once it is laid out.
    void viewThatWarnsWhenShown()
    {
        m_engine.loadData("import QtQuick\nWindow { width: 200; height: 200; visible: true\n"
                          "  Item { anchors.fill: parent; onWidthChanged: if (width > 0) console.warn('late warning') } }");
        auto *window = qobject_cast<QQuickWindow *>(m_engine.rootObjects().value(0));
        QVERIFY(window);
        QVERIFY(UiTest::waitForFrame(window));
    }
};

QTEST_MAIN(WarningProbe)
#include "warning_probe.moc"
