#pragma once

#include <QByteArray>
#include <QString>

class QGuiApplication;
class QQmlApplicationEngine;

namespace Startup {
// The web engine's command line flags: as given, with "--no-sandbox" added when the app
// runs as root (Chromium will not start its sandboxed processes then).
QByteArray webEngineFlags(const QByteArray &flags, bool runningAsRoot);
// The embedded web view's environment (reader pages with their korvel-reader: scheme, the
// Notion page). Before the application object exists, on every desktop platform.
void initWebViews();
// Application-wide set-up that comes before any window: names, logging, style, strings.
void prepare(QGuiApplication &app);
// Loads the root view (with the image provider of bucket covers, image://s3/); on Windows centres the window and shows it once it is ready.
bool startRoot(QQmlApplicationEngine &engine);
// A window that tells why Korvel cannot start (for example an unusable deployment.json).
void showStartupError(QQmlApplicationEngine &engine, const QString &message);
// KORVEL_EXIT_AFTER_FIRST_FRAME=1: print "first-frame" once the window has drawn, then quit.
void exitAfterFirstFrameIfAsked(QQmlApplicationEngine &engine);
} // namespace Startup
