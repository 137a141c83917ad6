/*
 * Runs a SettingsProvider over a preferences file in a temporary directory and checks what it
 * reads, writes and signals. A test takes a new store, may put raw text into it, and lets
 * loadedProvider build the service and provider on top and load them. Calling loadedProvider again
 * on the same store plays the part of a restart: what the second provider returns has come through
 * the store, not from the first one's memory. The tests share the directory and a file counter,
 * but no stored values.
 */
#include "core/preferences_store.h"
#include "provider/settings_provider.h"
#include "service/settings_service.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Raised before each use, so the first file is prefs-1.ini and no name comes twice in a run. A
    // repeated name would let one test, or one data row, see the values of another.
    int m_counter = 0;

    std::shared_ptr<PreferencesStore> freshStore()
    {
        return PreferencesStore::openFile(m_dir.filePath(QStringLiteral("prefs-%1.ini").arg(++m_counter)));
    }

    // Loading is a separate step after construction, so a test must put its raw values into the
    // store before calling this. The caller keeps its own pointer to the store and can inspect the
    // keys while the provider is alive.
    std::unique_ptr<SettingsProvider> loadedProvider(const std::shared_ptr<PreferencesStore> &store)
    {
        auto provider = std::make_unique<SettingsProvider>(std::make_shared<SettingsService>(store));
        provider->loadSettings();
        return provider;
    }

private slots:
    void emptyStoreGivesDefaultsAndWritesOnlyTheDeviceToken()
    {
        const auto store = freshStore();
        const auto provider = loadedProvider(store);

        QCOMPARE(provider->themeMode(), ThemeMode::system);
        QCOMPARE(provider->eInkMode(), false);
        // Compared as bytes, which also fixes the member order and the "16.0"; QJsonDocument would
        // write that number as 16.
        QCOMPARE(provider->readingSettings().toJson().toJson(),
                 QByteArray(R"({"font":"Literata","fontSize":16.0,"theme":"light"})"));
        // A random UUID in lower case: the third group starts with the version digit 4, the fourth
        // with 8, 9, a or b. The anchors also reject the braces that QUuid::toString adds by
        // default.
        static const QRegularExpression uuidV4(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QVERIFY2(uuidV4.match(provider->pinpointDeviceToken()).hasMatch(), qPrintable(provider->pinpointDeviceToken()));
        // The whole key list is compared, so a default written back to the store would show up
        // here as an extra key.
        QCOMPARE(store->keys(), QStringList{QStringLiteral("pinpointDeviceToken")});
    }

    // The first provider is a temporary that is gone at the end of its statement, so the second
    // can only get the same token through the store. The last check uses another store, which
    // rules out a constant or one token for the whole process.
    void deviceTokenIsMadeOnceAndSharedByProvidersOfOneStore()
    {
        const auto store = freshStore();
        const QString first = loadedProvider(store)->pinpointDeviceToken();
        QCOMPARE(loadedProvider(store)->pinpointDeviceToken(), first);
        QVERIFY(loadedProvider(freshStore())->pinpointDeviceToken() != first);
    }

    // No reading settings are stored in these rows, so the reading theme is derived from the mode:
    // dark gives "dark", light and system both give "light". Only the exact text with its prefix
    // is recognised. "dark" or "ThemeMode.Dark" falls back to system and therefore to a light
    // reading theme.
    void themeModeAndDerivedReadingTheme_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<ThemeMode>("mode");
        QTest::addColumn<QString>("readingTheme");
        QTest::newRow("dark") << "ThemeMode.dark" << ThemeMode::dark << "dark";
        QTest::newRow("light") << "ThemeMode.light" << ThemeMode::light << "light";
        QTest::newRow("system") << "ThemeMode.system" << ThemeMode::system << "light";
        QTest::newRow("plain name") << "dark" << ThemeMode::system << "light";
        QTest::newRow("other case") << "ThemeMode.Dark" << ThemeMode::system << "light";
        QTest::newRow("empty") << "" << ThemeMode::system << "light";
    }

    void themeModeAndDerivedReadingTheme()
    {
        QFETCH(QString, stored);
        const auto store = freshStore();
        store->setString(QStringLiteral("themeMode"), stored);
        const auto provider = loadedProvider(store);
        // QTEST compares with the named column of the current row, so the two expected values need
        // no QFETCH.
        QTEST(provider->themeMode(), "mode");
        QTEST(provider->readingSettings().theme, "readingTheme");
    }

    // The rows fail at different depths: text that does not parse, valid JSON of the wrong kind,
    // an object without its theme, and members of the wrong type.
    void unusableStoredValuesReadAsAbsent_data()
    {
        QTest::addColumn<QString>("readingSettings");
        QTest::newRow("not json") << "{font: Literata";
        QTest::newRow("not an object") << "[1,2]";
        QTest::newRow("missing member") << R"({"font":"Literata","fontSize":16.0})";
        QTest::newRow("size as text") << R"({"font":"Literata","fontSize":"16","theme":"dark"})";
        QTest::newRow("font as number") << R"({"font":3,"fontSize":16.0,"theme":"dark"})";
    }

    void unusableStoredValuesReadAsAbsent()
    {
        QFETCH(QString, readingSettings);
        const auto store = freshStore();
        // With a dark mode stored, the fallback settings must carry the theme "dark". This shows
        // that they are built from the loaded mode and are not a fixed light default.
        store->setString(QStringLiteral("themeMode"), QStringLiteral("ThemeMode.dark"));
        store->setString(QStringLiteral("readingSettings"), readingSettings);
        // Text that is no boolean reads as false, the same as a missing key.
        store->setString(QStringLiteral("eInkMode"), QStringLiteral("yes please"));
        const auto provider = loadedProvider(store);
        QCOMPARE(provider->readingSettings(), (ReadingSettings{QStringLiteral("Literata"), 16.0, QStringLiteral("dark")}));
        QCOMPARE(provider->eInkMode(), false);
    }

    void updateThemeModeWritesAndNotifiesOnlyOnChange()
    {
        const auto store = freshStore();
        const auto provider = loadedProvider(store);
        // Attached after loading, so the counts below cover the updates alone.
        QSignalSpy changed(provider.get(), &SettingsProvider::changed);

        // System is already the mode of an empty store, so this is no change: no signal, and the
        // key stays absent.
        provider->updateThemeMode(ThemeMode::system);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!store->contains(QStringLiteral("themeMode")));

        provider->updateThemeMode(ThemeMode::dark);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(store->getString(QStringLiteral("themeMode")), QStringLiteral("ThemeMode.dark"));
        QCOMPARE(loadedProvider(store)->themeMode(), ThemeMode::dark);
    }

    // Unlike updateThemeMode, this does not compare with the current value: false over the default
    // false still stores the key and signals, so two calls give a count of 2.
    void updateEInkModeAlwaysWritesAndNotifies()
    {
        const auto store = freshStore();
        const auto provider = loadedProvider(store);
        QSignalSpy changed(provider.get(), &SettingsProvider::changed);

        provider->updateEInkMode(false);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(store->getBool(QStringLiteral("eInkMode")), false);
        provider->updateEInkMode(true);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(loadedProvider(store)->eInkMode(), true);
    }

    void readingSettingsRoundTripThroughTheStore()
    {
        const auto store = freshStore();
        const auto provider = loadedProvider(store);
        QSignalSpy changed(provider.get(), &SettingsProvider::changed);
        // The quotes in the font name must be escaped in the JSON and restored on reading. The
        // theme is "dark" while the mode is still system, which would derive "light", so the final
        // comparison also proves that a stored theme wins over the derived one.
        const ReadingSettings settings{QStringLiteral("Georgia, \"Serif\""), 21.5, QStringLiteral("dark")};

        provider->updateReadingSettings(settings);
        // The same value again still signals, hence the count of 2.
        provider->updateReadingSettings(settings);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(store->getString(QStringLiteral("readingSettings")),
                 QStringLiteral("{\"font\":\"Georgia, \\\"Serif\\\"\",\"fontSize\":21.5,\"theme\":\"dark\"}"));
        QCOMPARE(loadedProvider(store)->readingSettings(), settings);
    }

    // The layout under its own key, the reading settings' three members untouched; a stored
    // layout that cannot be used gives the default.
    void readingLayoutIsKeptBesideTheSettings()
    {
        const auto store = freshStore();
        const auto provider = loadedProvider(store);
        QCOMPARE(provider->readingLayout(), ReadingLayout{});
        provider->updateReadingLayout({1.8, QStringLiteral("narrow"), 1});
        QCOMPARE(store->getString(QStringLiteral("readingLayout")),
                 QStringLiteral(R"({"lineHeight":1.8,"margins":"narrow","columns":1})"));
        // Nothing has saved reading settings here, so their key must still be absent: updating the
        // layout must not write the default settings along with it.
        QVERIFY(!store->getString(QStringLiteral("readingSettings")));
        QCOMPARE(loadedProvider(store)->readingLayout(), (ReadingLayout{1.8, QStringLiteral("narrow"), 1}));
        // Only lineHeight differs from the layout accepted above, 9 in place of 1.8. One unusable
        // number discards the whole layout, so the margins go back to their default too.
        store->setString(QStringLiteral("readingLayout"), QStringLiteral(R"({"lineHeight":9,"margins":"narrow","columns":1})"));
        // Has to stand before the load that logs the warning. The test also fails if the message
        // never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("reading layout cannot be used"));
        QCOMPARE(loadedProvider(store)->readingLayout(), ReadingLayout{});
    }

    // Each document's zoom, the latest changed kept first and only the newest 200.
    void documentZoomsAreKeptPerDocument()
    {
        const auto store = freshStore();
        auto provider = loadedProvider(store);
        QVERIFY(!provider->documentZoom(QStringLiteral("a.pdf")));
        provider->updateDocumentZoom(QStringLiteral("a.pdf"), 1.4);
        provider->updateDocumentZoom(QStringLiteral("b.pdf"), 0.7);
        // A second change replaces the entry of a.pdf and moves it ahead of b.pdf.
        provider->updateDocumentZoom(QStringLiteral("a.pdf"), 1.6);
        provider = loadedProvider(store);
        QCOMPARE(provider->documentZoom(QStringLiteral("a.pdf")), 1.6);
        QCOMPARE(provider->documentZoom(QStringLiteral("b.pdf")), 0.7);
        // As many new documents as the limit allows, on top of the two already there. That is two
        // too many, so a.pdf and b.pdf, now the oldest, must drop out.
        for (int i = 0; i < SettingsService::keptDocumentZooms; ++i)
            provider->updateDocumentZoom(QStringLiteral("n%1.pdf").arg(i), 2.0);
        provider = loadedProvider(store);
        QVERIFY(!provider->documentZoom(QStringLiteral("a.pdf")));
        // The oldest entry that still fits; trimming one too many would lose it.
        QCOMPARE(provider->documentZoom(QStringLiteral("n0.pdf")), 2.0);
        // Entries that cannot be read are left out, the others kept.
        store->setString(QStringLiteral("documentZoom"), QStringLiteral(R"([["x.pdf",1.2],["y.pdf","big"],[3,1.0],["z.pdf",-1]])"));
        // The stored form is a list of name and zoom pairs. Here a zoom given as text, a name
        // given as a number and a negative zoom each spoil their own pair only.
        provider = loadedProvider(store);
        QCOMPARE(provider->documentZoom(QStringLiteral("x.pdf")), 1.2);
        QVERIFY(!provider->documentZoom(QStringLiteral("y.pdf")));
        QVERIFY(!provider->documentZoom(QStringLiteral("z.pdf")));
    }

    // Fixes the order inside an update: the value in memory changes first, then the write throws,
    // and the signal that would follow is never sent. The caller learns of the failure through
    // PreferencesError.
    void failedWriteKeepsTheNewValueButNotifiesNobody()
    {
        // A directory where the file should be: the store cannot write.
        const QString path = m_dir.filePath(QStringLiteral("blocked.ini"));
        QVERIFY(QDir().mkpath(path));
        // Loading over a file that cannot be written must not throw, even though a new device
        // token is needed.
        const auto provider = loadedProvider(PreferencesStore::openFile(path));
        QSignalSpy changed(provider.get(), &SettingsProvider::changed);

        QVERIFY_THROWS_EXCEPTION(PreferencesError, provider->updateEInkMode(true));
        QCOMPARE(provider->eInkMode(), true);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!provider->pinpointDeviceToken().isEmpty()); // made for this run even though not stored
    }
};

// Gives the tests a QCoreApplication without a GUI. The moc file is included below because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
