// The reading settings sheet's working copy: taken once, edited by the slider and the
// drop-down, handed back whole with the font unchanged.
#include "screens/read/widget/bottom_sheet_state.h"

#include <QSignalSpy>
#include <QTest>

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
        sheet.setTheme(sheet.themeValue(1));
        // The source changing later does not reach the copy.
        sheet.setInitial({QStringLiteral("Other"), 10.0, QStringLiteral("light")});
        QCOMPARE(sheet.settings(), (ReadingSettings{QStringLiteral("Literata"), 32.0, QStringLiteral("dark")}));
        QCOMPARE(sheet.fontSizeLabel(), QStringLiteral("32"));
        QCOMPARE(sheet.themeIndex(), 1);
    }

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
};

QTEST_GUILESS_MAIN(TestBottomSheetState)
#include "tst_bottom_sheet_state.moc"
