#pragma once

#include "app/startup.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QTest>

// The web engine has to be set up before the application object, as start-up does.
#define KORVEL_WEB_TEST_MAIN(TestClass)                                                                                \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        Startup::initWebViews();                                                                                       \
        QGuiApplication app(argc, argv);                                                                               \
        QQuickStyle::setStyle(QStringLiteral("Material"));                                                             \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
