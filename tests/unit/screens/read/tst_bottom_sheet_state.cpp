// The reading settings sheet's working copy: taken once, edited by its controls, handed
// back whole; the faces offered and the layout's steps.
#include "screens/read/widget/bottom_sheet_state.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

// Exercises the settings sheet's state without any widget: a test seeds it with settings or a
// layout, works the same setters the controls use, and reads back the copy. The first seed wins,
// so edits survive when the source changes afterwards. Choices such as face, theme and margins are
// made by index, and an index outside the list leaves the value alone. The layout also goes
// through its JSON form, because what is stored has to be accepted when read again.
class TestBottomSheetState : public QObject
{
    Q_OBJECT

private slots:
    void workingCopy()
    {
        BottomSheetWidgetState sheet;
        const ReadingSettings given{QStringLiteral("Literata"), 16.0, QStringLiteral("light")};
        sheet.setInitial(given);
        QCOMPARE(sheet.fontSize(), 16.0);
        QCOMPARE(sheet.themeIndex(), 0);
        sheet.setFontSize(32.0);
        // The theme is set by its value, looked up from its index; index 1 gives "dark", as the
        // comparison below shows.
        sheet.setTheme(sheet.themeValue(1));
        // The source changing later does not reach the copy.
        sheet.setInitial({QStringLiteral("Other"), 10.0, QStringLiteral("light")});
        QCOMPARE(sheet.settings(), (ReadingSettings{QStringLiteral("Literata"), 32.0, QStringLiteral("dark")}));
        QCOMPARE(sheet.fontSizeLabel(), QStringLiteral("32"));
        QCOMPARE(sheet.themeIndex(), 1);
    }

    // The size label drops the fraction instead of rounding it, so 13.9 reads "13". A theme
    // outside the list gives index -1 rather than falling back to the first entry.
    void labelsAndUnknownThemes_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<int>("index");
        QTest::newRow("whole") << 18.0 << "18" << "dark" << 1;
        QTest::newRow("rounded down") << 13.9 << "13" << "light" << 0;
        QTest::newRow("unknown theme") << 16.0 << "16" << "sepia" << -1;
    }

    void labelsAndUnknownThemes()
    {
        QFETCH(double, size);
        QFETCH(QString, label);
        QFETCH(QString, theme);
        QFETCH(int, index);
        BottomSheetWidgetState sheet;
        sheet.setInitial({QStringLiteral("Literata"), size, theme});
        QCOMPARE(sheet.fontSizeLabel(), label);
        QCOMPARE(sheet.themeIndex(), index);
    }

    // The face chosen is the name the page is given; OpenDyslexic only where it is installed.
    void faces_data()
    {
        QTest::addColumn<bool>("dyslexicFace");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("storedIndex");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QString>("font");
        QTest::newRow("default, to sans-serif") << false << "Literata" << 0 << 2 << "sans-serif";
        QTest::newRow("sans-serif, to the book's own") << false << "sans-serif" << 2 << 0 << "Literata";
        QTest::newRow("to OpenDyslexic") << true << "serif" << 1 << 3 << "OpenDyslexic";
        // Without the face there are three choices with indexes 0 to 2, so choosing 3 changes
        // nothing and "serif" stays.
        QTest::newRow("OpenDyslexic not here: not offered") << false << "serif" << 1 << 3 << "serif";
        // A stored face that is not in the list has index -1. Setting -1 back must not overwrite
        // it.
        QTest::newRow("a face stored elsewhere, kept") << false << "Georgia" << -1 << -1 << "Georgia";
    }

    void faces()
    {
        QFETCH(bool, dyslexicFace);
        QFETCH(QString, stored);
        QFETCH(int, chosen);
        BottomSheetWidgetState sheet(dyslexicFace, nullptr);
        // The list depends on the constructor's flag: the optional face comes last, so the indexes
        // of the other three are the same either way.
        QCOMPARE(sheet.fontChoices().size(), dyslexicFace ? 4 : 3);
        sheet.setInitial({stored, 16.0, QStringLiteral("light")});
        QTEST(sheet.fontIndex(), "storedIndex");
        sheet.setFontIndex(chosen);
        QTEST(sheet.settings().font, "font");
    }

    void layoutWorkingCopy()
    {
        BottomSheetWidgetState sheet(false, nullptr);
        // An empty initialiser means the layout's defaults: the middle margins and two columns.
        sheet.setInitialLayout({});
        QCOMPARE(sheet.marginsIndex(), 1);
        QVERIFY(sheet.twoColumns());
        // The spy is attached after the first seeding, so it counts only what follows.
        QSignalSpy changed(&sheet, &BottomSheetWidgetState::settingsChanged);
        sheet.setLineHeight(1.7000000000000002); // a slider's sum of steps
        QCOMPARE(sheet.lineHeightLabel(), QStringLiteral("1.7"));
        // Above the range: the value is brought back to the upper end, 2.0, and still counts as a
        // change.
        sheet.setLineHeight(2.6);
        sheet.setMarginsIndex(2);
        sheet.setMarginsIndex(7); // no such entry: unchanged
        sheet.setTwoColumns(false);
        sheet.setInitialLayout({1.2, QStringLiteral("narrow"), 2}); // taken once only
        QCOMPARE(sheet.layout(), (ReadingLayout{2.0, QStringLiteral("wide"), 1}));
        // Two line heights, one margin choice and the column switch make four. The margin index 7
        // and the second setInitialLayout must not signal.
        QCOMPARE(changed.size(), 4);
        // What Save hands over reads back as it was written.
        const auto reread = ReadingLayout::fromJson(QJsonDocument::fromJson(sheet.layout().toJson().toJson()).object());
        // Stops the test before the next line dereferences an empty optional.
        QVERIFY(reread);
        QCOMPARE(*reread, sheet.layout());
    }

    // A stored layout is taken whole or not at all: one value out of range, missing or of the
    // wrong JSON type rejects the object. Nothing is clamped here, unlike in the setter, where 2.6
    // becomes 2.0.
    void storedLayouts_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::newRow("complete") << QByteArray(R"({"lineHeight":1.5,"margins":"medium","columns":2})") << true;
        QTest::newRow("ends of the ranges") << QByteArray(R"({"lineHeight":2.0,"margins":"narrow","columns":1})") << true;
        QTest::newRow("line height too small") << QByteArray(R"({"lineHeight":1.0,"margins":"wide","columns":1})") << false;
        QTest::newRow("unknown margins") << QByteArray(R"({"lineHeight":1.5,"margins":"huge","columns":1})") << false;
        QTest::newRow("three columns") << QByteArray(R"({"lineHeight":1.5,"margins":"wide","columns":3})") << false;
        QTest::newRow("member missing") << QByteArray(R"({"lineHeight":1.5,"margins":"wide"})") << false;
        // A number in quotes is not converted, even though 1.5 itself would be in range.
        QTest::newRow("line height as text") << QByteArray(R"({"lineHeight":"1.5","margins":"wide","columns":1})") << false;
    }

    void storedLayouts()
    {
        QFETCH(QByteArray, json);
        QTEST(ReadingLayout::fromJson(QJsonDocument::fromJson(json).object()).has_value(), "valid");
    }
};

QTEST_GUILESS_MAIN(TestBottomSheetState)
#include "tst_bottom_sheet_state.moc"
