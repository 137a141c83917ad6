/*
 * Helpers for tests that drive the real QML interface: they set up a private environment, start
 * the root window, find items by walking the visible item tree, send mouse and key events, and
 * report what was on screen after a failure. isolateEnvironment() has to come before
 * prepareApplication(), which reads the settings. Items are looked up afresh from the window at
 * each call, and the accessibility check at the end walks Qt's accessible tree instead of the item
 * tree.
 */
#include "ui_test_support.h"

#include "app/korvel_app.h"
#include "app/startup.h"
#include "core/snack_bar.h"
#include "provider/settings_provider.h"

#include <QAccessible>
#include <QMetaEnum>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace UiTest {

namespace {
// Made on first use and removed when the process ends, so every caller gets the same directory for
// the whole run.
QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}
} // namespace

void isolateEnvironment()
{
    const QString base = scratch().path();
    QDir().mkpath(base + QStringLiteral("/config"));
    QDir().mkpath(base + QStringLiteral("/runtime"));
    // Owner-only access is what the XDG rules ask of a runtime directory; Qt warns about other
    // permissions, which would fail a test that runs under failOnWarnings().
    QFile::setPermissions(base + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_CONFIG_HOME", (base + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (base + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (base + QStringLiteral("/runtime")).toLocal8Bit());
    qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
}

SettingsProvider &settings()
{
    return *KorvelApp::instance().settings();
}

// Needs an existing QGuiApplication. Warnings are made fatal last, so those printed during the
// preparation itself do not count.
void prepareApplication(bool warningsFail)
{
    Startup::prepare(*qGuiApp);
    QCoreApplication::setApplicationName(QStringLiteral("KorvelUiTest"));
    KorvelApp::instance(); // reads the settings of this test's own store
    if (warningsFail)
        failOnWarnings();
}

// Creates a throwaway object only for the sake of its QtWebEngine import. The object is deleted at
// once, before the engine it was made in.
void loadWebEngineModule()
{
    QQmlEngine engine;
    QQmlComponent web(&engine);
    web.setData("import QtQml\nimport QtWebEngine\nQtObject {}", QUrl());
    std::unique_ptr<QObject>(web.create());
}

void failOnWarnings()
{
    // The pattern matches a warning with any text in it. Qt drops such patterns when a test
    // function ends, so this has to be called again for the next one, for example from init().
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
}

bool waitForFrame(QQuickWindow *window)
{
    if (!window || !QTest::qWaitForWindowExposed(window))
        return false;
    // The spy is in place before the update is asked for, so the frame cannot slip by. Without
    // update() an idle window may draw nothing, and the wait would run out after 5 seconds.
    QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
    window->update();
    return swapped.wait(5000);
}

// Null when startup fails, when the first root object is not a window, or when the window was to
// be exposed and was not in time.
QQuickWindow *startRoot(QQmlApplicationEngine &engine, bool waitUntilExposed)
{
    if (!Startup::startRoot(engine))
        return nullptr;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (window && !window->isVisible())
        window->show();
    if (window && waitUntilExposed && !QTest::qWaitForWindowExposed(window))
        return nullptr;
    return window;
}

// Depth first, so a parent is found before its children. isVisible() also takes hidden ancestors
// into account: an item on a hidden page is not found even if its own visible property is true.
QQuickItem *findItem(QQuickItem *root, const QString &objectName)
{
    if (!root)
        return nullptr;
    if (root->objectName() == objectName && root->isVisible())
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, objectName))
            return found;
    }
    return nullptr;
}

QQuickItem *findItem(QQuickWindow *window, const QString &objectName)
{
    return window ? findItem(window->contentItem(), objectName) : nullptr;
}

// Skips a hidden item with all that is below it, so `matches` is called for visible items only.
QQuickItem *findItemIf(QQuickItem *root, const std::function<bool(QQuickItem *)> &matches)
{
    if (!root || !root->isVisible())
        return nullptr;
    if (matches(root))
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItemIf(child, matches))
            return found;
    }
    return nullptr;
}

// In scene coordinates, as the mouse events expect: an unscaled item of 100 x 40 at (20, 10) gives
// (70, 30).
static QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

void click(QQuickItem *item)
{
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centreOf(item));
}

void doubleClick(QQuickItem *item)
{
    QTest::mouseDClick(item->window(), Qt::LeftButton, Qt::NoModifier, centreOf(item));
}

// A StackView is busy while a page transition runs. Returns at once when none is, and false if one
// still is after 5 seconds. The class is compared by name, which needs no private header.
bool settle(QQuickWindow *window)
{
    const auto busyStack = [window] {
        return findItemIf(window->contentItem(), [](QQuickItem *item) {
            return item->inherits("QQuickStackView") && item->property("busy").toBool();
        });
    };
    return QTest::qWaitFor([&] { return !busyStack(); }, 5000);
}

// Does not clear the field first. toLatin1() gives 0 for a character outside Latin-1, so a euro
// sign, for one, cannot be typed this way.
void typeInto(QQuickItem *field, const QString &text)
{
    click(field);
    field->forceActiveFocus();
    for (const QChar c : text)
        QTest::keyClick(field->window(), c.toLatin1());
}

// Does nothing unless KORVEL_SCREENSHOTS names a directory. The picture is taken even if no new
// frame came in time.
void screenshot(QQuickWindow *window, const QString &name)
{
    const QString dir = qEnvironmentVariable("KORVEL_SCREENSHOTS");
    if (dir.isEmpty() || !window)
        return;
    QDir().mkpath(dir);
    waitForFrame(window);
    QImage shown = window->grabWindow();
    // KORVEL_SCREENSHOT_WIDTH asks for small pictures (the README's).
    if (const int width = qEnvironmentVariableIntValue("KORVEL_SCREENSHOT_WIDTH"); width > 0 && width < shown.width())
        shown = shown.scaledToWidth(width, Qt::SmoothTransformation);
    shown.save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// Has to be called while the test function is still the current one, for example from cleanup(),
// because both the failure state and the name are asked of QTest.
void describeFailure(QQuickWindow *window)
{
    if (!QTest::currentTestFailed() || !window)
        return;
    // Matches the end of the object name, with case: "libraryPage" is listed, "pageTitle" is not.
    static const QRegularExpression shown(QStringLiteral("(Page|Screen|Dialog|Drawer|Sheet|Banner|Picker|Overlay)$"));
    QStringList names;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (!item || !item->isVisible())
            return;
        if (shown.match(item->objectName()).hasMatch())
            names.append(item->objectName());
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(window->contentItem());
    QQuickItem *focused = window->activeFocusItem();
    qInfo().noquote() << "Shown when" << QTest::currentTestFunction() << "failed:" << names.join(QStringLiteral(", "))
                      << "| message bar:" << (SnackBar::instance().isVisible() ? SnackBar::instance().text() : QStringLiteral("(none)"))
                      << "| focus:" << (focused ? QString::fromLatin1(focused->metaObject()->className()) + QLatin1Char(' ') + focused->objectName() : QStringLiteral("(none)"));
    screenshot(window, QStringLiteral("failed-") + QString::fromLatin1(QTest::currentTestFunction()));
}

// Goes on below a match, so nested items of the same name are all collected, parents first.
static void collect(QQuickItem *item, const QString &objectName, QList<QQuickItem *> &found)
{
    if (!item || !item->isVisible())
        return;
    if (item->objectName() == objectName)
        found.append(item);
    for (QQuickItem *child : item->childItems())
        collect(child, objectName, found);
}

QList<QQuickItem *> findAll(QQuickItem *root, const QString &objectName)
{
    QList<QQuickItem *> found;
    collect(root, objectName, found);
    return found;
}

QString runAgain(const QString &argument, const QMap<QString, QString> &environment, int timeoutMs)
{
    QProcess second;
    // Starts from this process's present environment, including what isolateEnvironment() set;
    // entries in `environment` replace those of the same name.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        env.insert(it.key(), it.value());
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QCoreApplication::applicationFilePath(), {argument});
    // On a timeout the output so far is still read and returned, with a note; the QProcess
    // destructor then kills the child.
    const bool finished = second.waitForFinished(timeoutMs);
    const QByteArray output = second.readAll();
    if (finished && second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0)
        return {};
    for (const QByteArray &line : output.split('\n'))
        qInfo().noquote() << "second run:" << line;
    return QString::fromLocal8Bit(output.right(6000)) + (finished ? QString() : QStringLiteral("\n(did not finish in time)"));
}

} // namespace UiTest

bool UiTest::enableAccessibility()
{
    QPlatformAccessibility *accessibility = QGuiApplicationPrivate::platformIntegration()->accessibility();
    if (!accessibility)
        return false;
    accessibility->setActive(true);
    return QAccessible::isActive();
}

namespace {
// Gathers interactive controls that have no name, parents before children. Invisible or offscreen
// nodes are left out together with everything below them.
QStringList unnamedBelow(QAccessibleInterface *node)
{
    static const QList<QAccessible::Role> interactive{
        QAccessible::Button,  QAccessible::CheckBox, QAccessible::RadioButton, QAccessible::ComboBox,
        QAccessible::SpinBox, QAccessible::Slider,   QAccessible::PageTab,     QAccessible::Link,
        QAccessible::MenuItem, QAccessible::EditableText, QAccessible::ListItem};
    QStringList out;
    if (!node || node->state().invisible || node->state().offscreen)
        return out;
    // Qt 6.4 reports no name for a password field (whatever Accessible.name says); screen
    // readers say its description, which the field sets to its placeholder.
    const bool password = node->state().passwordEdit && !node->text(QAccessible::Description).trimmed().isEmpty();
    // A name made of spaces alone counts as missing.
    if (interactive.contains(node->role()) && !password && node->text(QAccessible::Name).trimmed().isEmpty()) {
        QObject *object = node->object();
        QObject *parent = object ? object->parent() : nullptr;
        // Climbs to the nearest ancestor with an object name, to tell where the control sits:
        // "Slider volume (QQuickSlider) in readerPage".
        while (parent && parent->objectName().isEmpty())
            parent = parent->parent();
        out.append(QStringLiteral("%1 %2 (%3) in %4")
                       .arg(QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(node->role())),
                            object ? object->objectName() : QString(),
                            object ? QString::fromLatin1(object->metaObject()->className()) : QString(),
                            parent ? parent->objectName() : QString()));
    }
    if (node->role() == QAccessible::ComboBox)
        return out; // read as one control: its own text field shows its choice
    for (int i = 0; i < node->childCount(); ++i)
        out += unnamedBelow(node->child(i));
    return out;
}
} // namespace

// The list is also empty when Qt has no accessible interface for the window.
QStringList UiTest::unnamedControls(QQuickWindow *window)
{
    return unnamedBelow(QAccessible::queryAccessibleInterface(window));
}
