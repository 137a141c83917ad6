// A minimal Qt Quick window made as Korvel makes its own (Material style, one engine,
// an ApplicationWindow), quitting after its first frame like Korvel does when asked (or,
// with the argument --stay, staying open: the floor of bench_memory).
// Built twice: bare, and with Qt WebEngine set up before the application object as any
// program hosting a web view must (its libraries and the shared OpenGL context).
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <cstdio>
#if defined(MINIMAL_WITH_WEB_ENGINE)
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#endif

int main(int argc, char *argv[])
{
#if defined(MINIMAL_WITH_WEB_ENGINE)
    QtWebEngineQuick::initialize();
#endif
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nimport QtQuick.Controls\n"
                    "ApplicationWindow { width: 1280; height: 800; visible: true; title: 'Minimal'\n"
                    "  Label { anchors.centerIn: parent; text: 'Hello' } }");
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    const bool stay = app.arguments().contains(QStringLiteral("--stay"));
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [stay] {
        std::printf("first-frame\n");
        std::fflush(stdout);
        if (!stay)
            QCoreApplication::quit();
    }, Qt::SingleShotConnection);
    return app.exec();
}
