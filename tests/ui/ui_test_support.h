#pragma once

#include <QQuickItem>
#include <QString>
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
// the isolated store, and every QML or Qt warning failing the running test.
void prepareApplication();
SettingsProvider &settings();

// Loads the application root as start-up does and gives its window, by default once it
// is on screen; without waiting, the first state of the root can still be seen.
QQuickWindow *startRoot(QQmlApplicationEngine &engine, bool waitUntilExposed = true);

QQuickItem *findItem(QQuickItem *root, const QString &objectName);
QQuickItem *findItem(QQuickWindow *window, const QString &objectName);
// A left click in the middle of the item.
void click(QQuickItem *item);
void doubleClick(QQuickItem *item);

} // namespace UiTest
