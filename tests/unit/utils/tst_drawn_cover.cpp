// The covers drawn for items without one: a colour that is the title's on every computer
// and readable under white type, titles of any length and direction set without losing
// a word, and the image sources that carry them to QML.
#include "utils/covers.h"
#include "utils/drawn_cover.h"

#include <QFontMetrics>
#include <QTest>

namespace {

// WCAG's relative luminance and contrast ratio.
double luminance(const QColor &colour)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}
double contrastWithWhite(const QColor &colour)
{
    return 1.05 / (luminance(colour) + 0.05);
}

// Pixels of the rectangle that are not the background.
int inkIn(const QImage &image, const QRect &area, const QColor &background)
{
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ink += image.pixel(x, y) != background.rgb() ? 1 : 0;
    }
    return ink;
}

} // namespace

class TestDrawnCover : public QObject
{
    Q_OBJECT

private slots:
    // The colour is the title's own and stable: the same in every run and on every
    // computer (these are the colours covers already have), the same for the title
    // spaced differently, another for another title.
    void colourIsTheTitlesOnEveryComputer_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("hue");
        QTest::newRow("latin") << "Moby Dick" << 329;
        QTest::newRow("spaced differently") << "  Moby   Dick " << 329;
        QTest::newRow("another title") << "Moby Dick, Volume 2" << 69;
        QTest::newRow("hebrew") << QString::fromUtf8("ספר הדקדוק") << 164;
    }
    void colourIsTheTitlesOnEveryComputer()
    {
        QFETCH(QString, title);
        QTEST(DrawnCover::background(title).hslHue(), "hue");
    }

    // White type reads on every colour a title can have (WCAG AA for normal text).
    void whiteTypeIsReadableOnEveryColour()
    {
        double worst = 100;
        for (int i = 0; i < 2000; ++i)
            worst = std::min(worst, contrastWithWhite(DrawnCover::background(QStringLiteral("Title %1").arg(i))));
        QVERIFY2(worst >= 4.5, qPrintable(QString::number(worst)));
    }

    void titlesAreSetInLines_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<bool>("cutShort");
        QTest::newRow("short") << "Emma" << 5 << false;
        QTest::newRow("long, in several lines") << "The Strange Case of Dr Jekyll and Mr Hyde" << 5 << false;
        QTest::newRow("longer than the lines") << QString("Word ").repeated(60) << 5 << true;
        QTest::newRow("one word wider than the cover") << QString("Supercalifragilistic").repeated(3) << 5 << false;
        QTest::newRow("right to left") << QString::fromUtf8("מסע אל מרכז כדור הארץ ובחזרה אל הבית") << 5 << false;
        QTest::newRow("right to left, too long") << QString::fromUtf8("מסע ").repeated(60) << 3 << true;
        QTest::newRow("arabic and latin") << QString::fromUtf8("كتاب Korvel الأول") << 5 << false;
    }
    void titlesAreSetInLines()
    {
        QFETCH(QString, title);
        QFETCH(int, maxLines);
        QFETCH(bool, cutShort);
        QFont font;
        font.setPixelSize(30);
        const int width = 240;
        const QStringList lines = DrawnCover::titleLines(title, font, width, maxLines);
        QVERIFY(!lines.isEmpty() && lines.size() <= maxLines);
        for (const QString &line : lines)
            QVERIFY2(QFontMetrics(font).horizontalAdvance(line) <= width, qPrintable(line));
        QCOMPARE(lines.last().endsWith(QChar(0x2026)), cutShort);
        if (!cutShort) {
            // Every word, in its order: the lines put together give the title back.
            QString joined = lines.join(QString());
            joined.remove(QLatin1Char(' '));
            QCOMPARE(joined, title.simplified().remove(QLatin1Char(' ')));
        }
    }

    // The cover at the size asked for: the type's icon above, the title in the middle and
    // the author in the band at the foot, each actually drawn.
    void coverIsDrawnAtTheSizeAskedFor_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QSize>("size");
        QTest::newRow("library size") << "Emma" << "Jane Austen" << QSize(300, 440);
        QTest::newRow("small") << "Emma" << "Jane Austen" << QSize(60, 88);
        QTest::newRow("long title, no author") << QString("Word ").repeated(60) << "" << QSize(300, 440);
        QTest::newRow("right to left") << QString::fromUtf8("ספר הדקדוק") << QString::fromUtf8("מחבר") << QSize(300, 440);
    }
    void coverIsDrawnAtTheSizeAskedFor()
    {
        QFETCH(QString, title);
        QFETCH(QString, author);
        QFETCH(QSize, size);
        const QImage cover = DrawnCover::draw(title, author, QStringLiteral("EPUB"), size);
        QCOMPARE(cover.size(), size);
        if (const QString shots = qEnvironmentVariable("KORVEL_SCREENSHOTS"); !shots.isEmpty()) // to look at
            cover.save(shots + QStringLiteral("/drawn-cover-") + QString::fromUtf8(QTest::currentDataTag()).replace(' ', '-') + ".png");
        const QColor background = DrawnCover::background(title);
        const int w = size.width();
        const int h = size.height();
        QVERIFY(inkIn(cover, QRect(0, h / 4, w, h / 2), background) > 0); // the title
        QCOMPARE(cover.pixel(1, 1), background.rgb());
        if (!author.isEmpty()) {
            const QColor band = background.darker(140);
            QVERIFY(inkIn(cover, QRect(0, h * 3 / 4 + 1, w, h / 4 - 2), band) > 0);
        }
        QCOMPARE(DrawnCover::draw(title, author, QStringLiteral("EPUB"), size), cover); // the same every time
    }

    // QML asks for a drawn cover by an image source that carries the title, author and
    // type whatever characters they hold; an item with a cover key keeps its bucket cover.
    void drawnCoversTravelAsImageSources_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::newRow("plain") << "Emma" << "Jane Austen";
        QTest::newRow("slashes and percent signs") << "AC/DC: 100% / live" << "A/B";
        QTest::newRow("right to left, no author") << QString::fromUtf8("تجربة") << "";
    }
    void drawnCoversTravelAsImageSources()
    {
        QFETCH(QString, title);
        QFETCH(QString, author);
        const QUrl url = Covers::source(QString(), 3, title, author, QStringLiteral("MP3"));
        QCOMPARE(url.scheme(), QStringLiteral("image"));
        QCOMPARE(url.host(), QString::fromLatin1(Covers::drawnProviderId));
        const auto drawn = Covers::drawnOfId(url.toString(QUrl::FullyEncoded).mid(QStringLiteral("image://drawn/").size()));
        QVERIFY(drawn);
        QCOMPARE(std::get<0>(*drawn), title);
        QCOMPARE(std::get<1>(*drawn), author);
        QCOMPARE(std::get<2>(*drawn), QStringLiteral("MP3"));
        QCOMPARE(Covers::source(QStringLiteral("v1/u/cover.jpg"), 3, title, author).host(), QString::fromLatin1(Covers::providerId));
        QCOMPARE(Covers::source(QString(), 0, QStringLiteral("  ")).scheme(), QStringLiteral("qrc")); // no title: the fallback
    }
};

QTEST_MAIN(TestDrawnCover)

#include "tst_drawn_cover.moc"
