/*
 * Checks how books, highlights, bookmarks, reading progress and points in time are read from JSON
 * or text and written back. Valid input is parsed and compared, and records are often written and
 * parsed again to show that the written form is stable. Unusable records must end in a
 * RecordError, while an unreadable time or an unknown progress gives an empty optional. Highlights
 * made fresh take their time from a fixed clock, so it can be compared exactly. The cases work on
 * values in memory and do not depend on one another.
 */
#include "core/clock.h"
#include "models/book.h"
#include "models/highlight.h"
#include "models/json_read.h"
#include "models/reading_progress.h"

#include <QJsonDocument>
#include <QTest>

namespace {
// Text that is not valid JSON gives an empty object here and no error, so a typing mistake in a
// sample shows up as missing fields.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The raw string needs its own delimiter: the bookmark position ends in a bracket followed by a
// quote, which would close a plain raw string early.
const char *fullBook = R"json({"author":"Ann Leckie","title":"Ancillary","fileName":"ancillary.epub",
    "bookFile":{"key":"v1/u/ancillary.epub"},"type":"EPUB","publisher":"Orbit",
    "coverFile":{"key":"v1/u/ancillary.jpg"},"transcriptFile":null,
    "bookmark":{"type":"CFI","position":"epubcfi(/6/4!/4/2)","createdAt":"2024-03-05T14:07:09.123456Z"}})json";
} // namespace

// Most checks come as a table and a slot that runs once for each of its rows, so a new form of
// input usually needs no more than a new row.
class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    void bookReadsEveryField()
    {
        const Book book = Book::fromJson(parse(fullBook));
        QCOMPARE(book.author, QStringLiteral("Ann Leckie"));
        QCOMPARE(book.title, QStringLiteral("Ancillary"));
        QCOMPARE(book.fileName, QStringLiteral("ancillary.epub"));
        // The nested {"key": ...} objects are flattened into plain key members, and a null
        // transcriptFile becomes an empty optional.
        QCOMPARE(book.bookFileKey, QStringLiteral("v1/u/ancillary.epub"));
        QCOMPARE(book.type, BookType::EPUB);
        QCOMPARE(book.publisher, QStringLiteral("Orbit"));
        QCOMPARE(book.coverFileKey, QStringLiteral("v1/u/ancillary.jpg"));
        QVERIFY(!book.transcriptFileKey);
        QVERIFY(book.bookmark);
        QCOMPARE(book.bookmark->type, BookmarkType::CFI);
        // The remainder is the part below one second: 09.123456 leaves 123456. QDateTime alone
        // holds milliseconds and would have lost the last three digits.
        QCOMPARE(book.bookmark->createdAt.toEpochMicros() % 1000000, 123456);
        // Compares two written forms and not the sample itself, so the order and choice of written
        // fields may differ from the input as long as they are stable.
        QCOMPARE(Book::fromJson(book.toJson()).toJson(), book.toJson());
    }

    void bookOptionalParts_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("hasCover");
        QTest::addColumn<bool>("hasTranscript");
        QTest::addColumn<bool>("hasBookmark");
        // The required fields without their braces, so that a row can append its optional ones
        // before closing the object.
        const QString base = QStringLiteral(R"("author":"A","title":"T","fileName":"f.mp3","bookFile":{"key":"k"},"type":"MP3")");
        QTest::newRow("all missing") << "{" + base + "}" << false << false << false;
        QTest::newRow("all null") << "{" + base + R"(,"coverFile":null,"transcriptFile":null,"bookmark":null,"publisher":null})"
                                  << false << false << false;
        // An object whose key is null counts as absent, just like a null or missing object. That
        // leniency is for optional files: a bookFile without a key is refused.
        QTest::newRow("keys null") << "{" + base + R"(,"coverFile":{"key":null},"transcriptFile":{"key":null}})"
                                   << false << false << false;
        QTest::newRow("all present")
            << "{" + base + R"(,"coverFile":{"key":"c"},"transcriptFile":{"key":"t"},"bookmark":{"type":"DURATION_MILLIS","position":"61250","createdAt":"2024-01-01T00:00:00Z"}})"
            << true << true << true;
    }

    void bookOptionalParts()
    {
        QFETCH(QString, json);
        const Book book = Book::fromJson(QJsonDocument::fromJson(json.toUtf8()).object());
        QTEST(book.coverFileKey.has_value(), "hasCover");
        QTEST(book.transcriptFileKey.has_value(), "hasTranscript");
        QTEST(book.bookmark.has_value(), "hasBookmark");
        // No row gives a publisher a value, so it is empty throughout, whether missing or null.
        QVERIFY(!book.publisher);
    }

    // Each kind's position against its extent; -1: not known, so no bar.
    void progressOfEachKind_data()
    {
        // The meaning of "at" and "of" depends on the kind: a fraction with "of" unused for EPUB,
        // a page and the page count for PDF, and position and duration in milliseconds for MP3 and
        // MP4.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("at");
        QTest::addColumn<double>("of");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("described");
        QTest::newRow("book, a quarter") << "EPUB" << 0.25 << 0.0 << 0.25 << "25% read";
        // The percentage is cut and not rounded: 0.9899 reads as 98%, where rounding would give
        // 99%.
        QTest::newRow("book, just short of the end") << "EPUB" << 0.9899 << 0.0 << 0.9899 << "98% read";
        QTest::newRow("book, last hundredth") << "EPUB" << 0.995 << 0.0 << 0.995 << "Finished";
        // Values outside the range are brought to its nearest end, so 1.5 becomes 1.0 and -0.2 in
        // the next row becomes 0.0. Not a number has no nearest end and counts as unknown.
        QTest::newRow("book, past the end") << "EPUB" << 1.5 << 0.0 << 1.0 << "Finished";
        QTest::newRow("book, before the start") << "EPUB" << -0.2 << 0.0 << 0.0 << "0% read";
        QTest::newRow("book, not a number") << "EPUB" << qQNaN() << 0.0 << -1.0 << "";
        QTest::newRow("document, first of 200") << "PDF" << 1.0 << 200.0 << 0.005 << "0% read";
        // The border itself: 99 of 100 pages is 0.99, and from there on the text is "Finished".
        // One page less still shows its percentage.
        QTest::newRow("document, 99 of 100") << "PDF" << 99.0 << 100.0 << 0.99 << "Finished";
        QTest::newRow("document, 98 of 100") << "PDF" << 98.0 << 100.0 << 0.98 << "98% read";
        QTest::newRow("document, one page") << "PDF" << 1.0 << 1.0 << 1.0 << "Finished";
        QTest::newRow("document, page past the count") << "PDF" << 12.0 << 10.0 << 1.0 << "Finished";
        QTest::newRow("document, count not known") << "PDF" << 3.0 << 0.0 << -1.0 << "";
        // Pages count from one, so page 0 is no position and gives no progress. For playback, 0 is
        // a real position and gives 0%.
        QTest::newRow("document, page 0") << "PDF" << 0.0 << 10.0 << -1.0 << "";
        QTest::newRow("audiobook, a third") << "MP3" << 1200000.0 << 3600000.0 << 1.0 / 3 << "33% listened";
        QTest::newRow("audiobook, start") << "MP4" << 0.0 << 3600000.0 << 0.0 << "0% listened";
        QTest::newRow("audiobook, at the end") << "MP3" << 3600000.0 << 3600000.0 << 1.0 << "Finished";
        QTest::newRow("audiobook, duration not known") << "MP3" << 5000.0 << 0.0 << -1.0 << "";
    }

    void progressOfEachKind()
    {
        QFETCH(QString, kind);
        QFETCH(double, at);
        QFETCH(double, of);
        QFETCH(double, progress);
        std::optional<double> got;
        BookType type = BookType::EPUB;
        if (kind == QLatin1String("EPUB")) {
            got = ReadingProgress::ofFraction(at);
        } else if (kind == QLatin1String("PDF")) {
            type = BookType::PDF;
            // The table holds doubles for every kind; the page numbers and milliseconds in it are
            // whole numbers, so the conversion loses nothing.
            got = ReadingProgress::ofPage(qint64(at), qint64(of));
        } else {
            type = kind == QLatin1String("MP3") ? BookType::MP3 : BookType::MP4;
            got = ReadingProgress::ofPlayback(qint64(at), qint64(of));
        }
        // Real progress lies between 0 and 1, so -1 cannot be mistaken for it.
        QCOMPARE(got.value_or(-1.0), progress);
        // The type is passed along because it chooses the wording, "read" or "listened". Without
        // progress there is nothing to describe, and the text is empty.
        QTEST(got ? ReadingProgress::describe(*got, type) : QString(), "described");
    }

    // Kept with the bookmark on this computer; a stored value outside 0–1 is brought within.
    void progressTravelsWithTheBookmark()
    {
        Bookmark bookmark{BookmarkType::PAGE_NUMBER, QStringLiteral("3"), Instant(QDateTime::currentDateTimeUtc())};
        QVERIFY(!Bookmark::fromJson(bookmark.toJson()).progress);
        // Unset progress leaves no key at all in the JSON, not even a null one.
        QVERIFY(!bookmark.toJson().contains(QStringLiteral("progress")));
        bookmark.progress = 0.3;
        QCOMPARE(Bookmark::fromJson(bookmark.toJson()).progress, 0.3);
        QJsonObject stored = bookmark.toJson();
        stored.insert(QStringLiteral("progress"), 7);
        QCOMPARE(Bookmark::fromJson(stored).progress, 1.0);
        // A progress of the wrong type is dropped and the bookmark is still read, unlike a bad
        // type or date of the bookmark, which refuses the record.
        stored.insert(QStringLiteral("progress"), QStringLiteral("half"));
        QVERIFY(!Bookmark::fromJson(stored).progress);
    }

    // The second column is what the error must mention: the name of the field at fault, or the
    // value itself where an enumeration member is not known.
    void badBooksAreRefusedWithTheirReason_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("named");
        QTest::newRow("bookFile null") << R"({"author":"A","title":"T","fileName":"f","bookFile":null,"type":"PDF"})" << "bookFile";
        QTest::newRow("bookFile key missing") << R"({"author":"A","title":"T","fileName":"f","bookFile":{},"type":"PDF"})" << "key";
        QTest::newRow("title missing") << R"({"author":"A","fileName":"f","bookFile":{"key":"k"},"type":"PDF"})" << "title";
        QTest::newRow("author a number") << R"({"author":7,"title":"T","fileName":"f","bookFile":{"key":"k"},"type":"PDF"})" << "author";
        QTest::newRow("unknown type") << R"({"author":"A","title":"T","fileName":"f","bookFile":{"key":"k"},"type":"DOCX"})" << "DOCX";
        // Member names are matched with their case, so "epub" is not EPUB.
        QTest::newRow("type lower case") << R"({"author":"A","title":"T","fileName":"f","bookFile":{"key":"k"},"type":"epub"})" << "epub";
        // An optional file may be missing or null, but a value of another type is an error and not
        // treated as absent.
        QTest::newRow("coverFile a text") << R"({"author":"A","title":"T","fileName":"f","bookFile":{"key":"k"},"type":"PDF","coverFile":"c"})" << "coverFile";
        QTest::newRow("bookmark type unknown")
            << R"({"author":"A","title":"T","fileName":"f","bookFile":{"key":"k"},"type":"PDF","bookmark":{"type":"PAGE","position":"3","createdAt":"2024-01-01T00:00:00Z"}})"
            << "PAGE";
        QTest::newRow("bookmark date not ISO")
            << R"({"author":"A","title":"T","fileName":"f","bookFile":{"key":"k"},"type":"PDF","bookmark":{"type":"PAGE_NUMBER","position":"3","createdAt":"yesterday"}})"
            << "createdAt";
    }

    void badBooksAreRefusedWithTheirReason()
    {
        QFETCH(QString, json);
        QFETCH(QString, named);
        try {
            Book::fromJson(QJsonDocument::fromJson(json.toUtf8()).object());
            QFAIL("a bad book was read");
        } catch (const RecordError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(named), e.what());
        }
    }

    // The -1 columns do not apply to the kind of that row. Page and span are worked out from the
    // position text, which has its own form for each kind.
    void highlightKinds_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("position");
        QTest::addColumn<int>("page");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::newRow("cfi") << "CFI" << "epubcfi(/6/4!/4/2,/1:0,/1:5)" << -1 << qint64(-1) << qint64(-1);
        // The page is the number before the second slash: "/12/0.1,0.2;..." gives 12. In the next
        // row "p1/anything" gives 1, so the first character need not be a slash.
        QTest::newRow("page 12, rest ignored") << "SELECTION_COORDS" << "/12/0.1,0.2;0.3,0.4/x" << 12 << qint64(-1) << qint64(-1);
        QTest::newRow("page 1") << "SELECTION_COORDS" << "p1/anything" << 1 << qint64(-1) << qint64(-1);
        QTest::newRow("span") << "DURATION_MILLIS" << "(1000,2500)" << -1 << qint64(1000) << qint64(2500);
        QTest::newRow("span 61.25 s") << "DURATION_MILLIS" << "(61250,64900)" << -1 << qint64(61250) << qint64(64900);
    }

    void highlightKinds()
    {
        QFETCH(QString, type);
        QFETCH(QString, position);
        QFETCH(int, page);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        const QJsonObject json{{"type", type}, {"fileName", "f"}, {"author", "A"}, {"title", "T"},
                               {"position", position}, {"text", "words"}, {"highlightId", QJsonValue::Null},
                               {"createdAt", "2024-03-05T14:07:09.5+01:00"}};
        const auto highlight = Highlight::fromJson(json);
        QCOMPARE(LibraryEnums::memberName(highlight->type()), type);
        // The position is kept exactly as it came, even where numbers are read out of it.
        QCOMPARE(highlight->position, position);
        QVERIFY(!highlight->highlightId);
        // The offset is taken into account: 14:07:09.5 at +01:00 is 13:07:09.500 in UTC.
        QCOMPARE(highlight->createdAt.dateTime().toUTC(), QDateTime(QDate(2024, 3, 5), QTime(13, 7, 9, 500), Qt::UTC));
        // fromJson() returns the common type and picks the class by the "type" field. A CFI
        // highlight matches neither cast, so its -1 columns are not compared.
        if (auto coords = std::dynamic_pointer_cast<SelectionCoordsHighlight>(highlight))
            QCOMPARE(coords->page, page);
        if (auto span = std::dynamic_pointer_cast<DurationHighlight>(highlight)) {
            QCOMPARE(span->startMillis, start);
            QCOMPARE(span->endMillis, end);
        }
        QCOMPARE(Highlight::fromJson(highlight->toJson())->toJson(), highlight->toJson());
    }

    // The first four rows are refused for their type or position. The last has a usable position
    // and fails because an id may be null but not a number.
    void badHighlightsAreRefused_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QJsonValue>("highlightId");
        QTest::newRow("unknown type") << "COLOR" << "x" << QJsonValue(QJsonValue::Null);
        QTest::newRow("page not a number") << "SELECTION_COORDS" << "/twelve/x" << QJsonValue(QJsonValue::Null);
        QTest::newRow("span without comma") << "DURATION_MILLIS" << "(1000)" << QJsonValue(QJsonValue::Null);
        QTest::newRow("span not numbers") << "DURATION_MILLIS" << "(a,b)" << QJsonValue(QJsonValue::Null);
        QTest::newRow("id a number") << "CFI" << "x" << QJsonValue(42);
    }

    void badHighlightsAreRefused()
    {
        QFETCH(QString, type);
        QFETCH(QString, position);
        QFETCH(QJsonValue, highlightId);
        // Everything apart from the three columns is valid, so the error can come from nothing
        // else.
        const QJsonObject json{{"type", type}, {"fileName", "f"}, {"author", "A"}, {"title", "T"},
                               {"position", position}, {"text", "t"}, {"highlightId", highlightId},
                               {"createdAt", "2024-03-05T14:07:09Z"}};
        QVERIFY_THROWS_EXCEPTION(RecordError, Highlight::fromJson(json));
    }

    void newHighlightsTakeTheirPositionAndTime()
    {
        // The clock stands still, so the creation time can be compared for equality; 6 is the
        // millisecond part.
        FixedClock clock(QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 6)));
        const auto span = DurationHighlight::create("A", "f.mp3", "T", 1000, 2500, "hello", clock);
        // For a span the position text is built from the two times, while for a page selection
        // below it works the other way round: the page 7 is read out of "/7/rest".
        QCOMPARE(span->position, QStringLiteral("(1000,2500)"));
        QCOMPARE(span->createdAt.dateTime(), clock.now());
        QVERIFY(!span->highlightId);
        const auto coords = SelectionCoordsHighlight::create("A", "d.pdf", "T", "/7/rest", "text", clock);
        QCOMPARE(coords->page, 7);
        QCOMPARE(CfiHighlight::create("A", "b.epub", "T", "epubcfi(/1)", "t", clock)->type(), HighlightType::CFI);
    }

    void instantsKeepMicrosecondsAndZones_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("epochMicros");
        // 14:07:09 UTC in microseconds: Qt counts milliseconds since 1970, hence the factor of
        // 1000. The rows add their fraction to it.
        const qint64 base = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC).toMSecsSinceEpoch() * 1000;
        QTest::newRow("Z with micros") << "2024-03-05T14:07:09.123456Z" << base + 123456;
        // 15:07:09 at +01:00 is the base time of 14:07:09 UTC, and the last digit of the fraction
        // adds one microsecond.
        QTest::newRow("offset") << "2024-03-05T15:07:09.000001+01:00" << base + 1;
        // Digits beyond the sixth are cut off: 123456789 nanoseconds leave 123456 microseconds.
        QTest::newRow("nanos dropped") << "2024-03-05T14:07:09.123456789Z" << base + 123456;
        QTest::newRow("no fraction") << "2024-03-05T14:07:09Z" << base;
        // An offset without a colon is read as well; 12:07:09 at -0200 is again 14:07:09 UTC.
        QTest::newRow("basic offset") << "2024-03-05T12:07:09-0200" << base;
    }

    void instantsKeepMicrosecondsAndZones()
    {
        QFETCH(QString, text);
        const auto instant = Instant::parse(text);
        QVERIFY(instant);
        QTEST(instant->toEpochMicros(), "epochMicros");
        // Compares the moment and not the text, since the written form need not look like the
        // input.
        QCOMPARE(Instant::parse(instant->toIsoString())->toEpochMicros(), instant->toEpochMicros());
    }

    // A text without an offset means the local time of this machine, so the expected value is
    // built as local time too and the check holds in any time zone.
    void instantWithoutZoneIsLocalTime()
    {
        const auto instant = Instant::parse(QStringLiteral("2024-03-05T14:07:09.250"));
        QVERIFY(instant);
        QCOMPARE(instant->dateTime(), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 250), Qt::LocalTime));
        // The form is right but there is no month 13, so the values are checked as well as the
        // pattern.
        QVERIFY(!Instant::parse(QStringLiteral("2024-13-05T14:07:09Z")));
        QVERIFY(!Instant::parse(QStringLiteral("March 5th")));
    }

    void instantsBeyondMicrosecondsAreRefused()
    {
        QVERIFY(!Instant::parse(QStringLiteral("3202420205T18+00")));
        // A signed 64-bit count of microseconds reaches about 292,000 years either side of 1970.
        // The year -300000 would overflow it and has to be refused, although QDateTime can hold
        // such a date; the year 200000 below still fits.
        QVERIFY(!Instant::parse(QStringLiteral("-300000-01-01T00:00:00Z")));
        const auto far = Instant::parse(QStringLiteral("+200000-01-01T00:00:00Z"));
        QVERIFY(far);
        // A count that had wrapped round would be negative and sort before 2024.
        QVERIFY(*far > *Instant::parse(QStringLiteral("2024-03-05T14:07:09Z")));
    }

    // textForm() puts the name of the enumeration in front of the member, memberName() gives the
    // member alone. The latter is also what highlightKinds() compares with the "type" in the JSON,
    // so renaming a highlight member changes the stored form.
    void enumerationTextForms()
    {
        QCOMPARE(LibraryEnums::textForm(BookType::EPUB), QStringLiteral("BookType.EPUB"));
        QCOMPARE(LibraryEnums::memberName(FitToPage::height), QStringLiteral("height"));
        QCOMPARE(LibraryEnums::textForm(MoveDirection::previous), QStringLiteral("MoveDirection.previous"));
    }
};

// Runs with a QCoreApplication and no display; the generated moc code has to be included after the
// class it belongs to.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
