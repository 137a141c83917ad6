// Which upload picker the frame opens: the desktop's own file dialog where the platform
// theme has one (Qt picks its GTK theme by itself on a GTK desktop when no other theme is
// asked for), the app's own picker elsewhere. The theme is chosen once, as the application
// object is made, so each case starts this executable again as a probe.
#include "screens/frame/custom_menu_bar_state.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <cstdio>

class TestPickerChoice : public QObject
{
    Q_OBJECT

private slots:
    void choice_data()
    {
        QTest::addColumn<QString>("desktop"); // XDG_CURRENT_DESKTOP
        QTest::addColumn<QString>("theme");   // QT_QPA_PLATFORMTHEME
        QTest::addColumn<QString>("picker");
        QTest::newRow("GTK desktop, no theme asked for") << "GNOME" << "" << "platform";
        QTest::newRow("XFCE (GTK) desktop") << "XFCE" << "" << "platform";
        QTest::newRow("no desktop named") << "" << "" << "own";
        QTest::newRow("GTK theme asked for") << "" << "gtk3" << "platform";
    }
    void choice()
    {
        QFETCH(QString, desktop);
        QFETCH(QString, theme);
        QFETCH(QString, picker);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        env.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
        if (!desktop.isEmpty())
            env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
        if (!theme.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), theme);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")); // as on a desktop (Xvfb here)
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--probe")});
        QVERIFY(probe.waitForFinished(30000));
        const QByteArray errors = probe.readAllStandardError();
        QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0, errors.constData());
        QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), picker);
    }
};

int main(int argc, char *argv[])
{
    if (argc == 2 && qstrcmp(argv[1], "--probe") == 0) {
        QGuiApplication app(argc, argv);
        std::printf("%s\n", CustomMenuBarState::hasPlatformPicker() ? "platform" : "own");
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestPickerChoice test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_picker_choice.moc"
