#pragma once

#include <QMap>
#include <QQuickItem>
#include <QString>
#include <functional>
#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;
class QTemporaryDir;
class SettingsProvider;

namespace UiTest {

// Before the application object exists: a private config home and runtime dir, so a
// test never reads or writes the user's own settings and Qt has nothing to warn about.
void isolateEnvironment();
// After it exists: names, style and strings as the app sets them, settings loaded from
// the isolated store, and any warning during initTestCase failing it (unless the test
// expects warnings by design: a run without a network).
void prepareApplication(bool warningsFail = true);
// For tests whose screens host a web view (Startup::initWebViews() before the
// application object): loads QtWebEngine's QML module once, before the warning check,
// since Qt 6.4 prints three warnings about the module's own types when it first loads.
void loadWebEngineModule();
// Makes every QML or Qt warning fail the running test function. Qt forgets the pattern
// after each test function, so every test's init() calls it.
void failOnWarnings();
// Waits until the window has drawn a frame with what is in it now (bindings settled,
// delegates built): the point after which a load warning would have been printed.
bool waitForFrame(QQuickWindow *window);
SettingsProvider &settings();

// Loads the application root as start-up does and gives its window, by default once it
// is on screen; without waiting, the first state of the root can still be seen.
QQuickWindow *startRoot(QQmlApplicationEngine &engine, bool waitUntilExposed = true);

QQuickItem *findItem(QQuickItem *root, const QString &objectName);
QQuickItem *findItem(QQuickWindow *window, const QString &objectName);
// The first visible item for which `matches` is true.
QQuickItem *findItemIf(QQuickItem *root, const std::function<bool(QQuickItem *)> &matches);
// A left click in the middle of the item.
void click(QQuickItem *item);
void doubleClick(QQuickItem *item);
// Waits until no navigation stack of the window is in a transition (at most 5 s).
bool settle(QQuickWindow *window);
// Clicks into the text field and types the text as a user would.
void typeInto(QQuickItem *field, const QString &text);
// With KORVEL_SCREENSHOTS=<dir>: saves what the window shows as <dir>/<name>.png.
void screenshot(QQuickWindow *window, const QString &name);
// After a failed test function: logs what the window showed (its visible screens,
// dialogs, drawers and banners, the message bar's text, the item with the focus) and,
// with KORVEL_SCREENSHOTS, saves it as failed-<function>.png; nothing after a pass.
void describeFailure(QQuickWindow *window);
// Every visible item with this object name, in tree order.
QList<QQuickItem *> findAll(QQuickItem *root, const QString &objectName);
// Runs this test executable again as a second process (a restart of the app), with
// `argument` last and `environment` added to this one's; empty when it passed, else the
// end of what it printed (every line of which is also logged).
QString runAgain(const QString &argument, const QMap<QString, QString> &environment, int timeoutMs);

// Switches the platform's accessibility on, as a screen reader does; false when there is none.
bool enableAccessibility();
// The controls a screen reader reaches on the window that have no name to read: "role
// objectName (class) in parent" each. Hidden and off-screen ones are not reached; a
// combo box is one control.
QStringList unnamedControls(QQuickWindow *window);

} // namespace UiTest
