/*
 * Checks the text helpers and the OrderedJson writer with fixed inputs and exact expected strings.
 * The tests share no state. A function whose name ends in _data fills a table, and the function of
 * the same name runs once for each row.
 */
#include "core/ordered_json.h"
#include "utils/text_format.h"

#include <QTest>

class TestTextUtils : public QObject
{
    Q_OBJECT

private slots:
    void toHex_data()
    {
        QTest::addColumn<QRgb>("argb");
        QTest::addColumn<QString>("hex");
        QTest::newRow("opaque yellow") << QRgb(0xFFFFEB3B) << "#ffeb3bff";
        QTest::newRow("red") << QRgb(0xFFF44336) << "#f44336ff";
        // QRgb holds alpha in the top byte, while the text puts it last: 0x80102030 has alpha 80
        // and colour 102030, which gives #10203080.
        QTest::newRow("half alpha last") << QRgb(0x80102030) << "#10203080";
        QTest::newRow("transparent black") << QRgb(0x00000000) << "#00000000";
    }
    void toHex()
    {
        QFETCH(QRgb, argb);
        QTEST(HexColor::toHex(argb), "hex");
    }

    void limitLength_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");
        const QString fifty(50, QLatin1Char('a'));
        QTest::newRow("exactly 50") << fifty << 50 << fifty;
        // The dots come on top of the limit, so a cut text is longer than the limit by three.
        QTest::newRow("51 cut to 50 and dots") << fifty + "b" << 50 << fifty + "...";
        QTest::newRow("short") << "abc" << 50 << "abc";
        QTest::newRow("limit 30") << QString(31, QLatin1Char('x')) << 30 << QString(30, QLatin1Char('x')) + "...";
        // Counted in UTF-16 units: one emoji is two.
        QTest::newRow("surrogates count twice") << QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80") << 3
                                                << QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80").left(3) + "...";
    }
    void limitLength()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QTEST(StringExtension::limitLength(text, limit), "expected");
    }

    void limitLengthDefaultsTo50()
    {
        // Without a limit argument 50 applies: 51 letters are cut to 50, and three dots make 53.
        QCOMPARE(StringExtension::limitLength(QString(51, QLatin1Char('z'))).size(), 53);
    }

    void capitalize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lower") << "dark" << "Dark";
        // The letters after the first are lowered as well, not left as they were.
        QTest::newRow("upper") << "DARK" << "Dark";
        QTest::newRow("one letter") << "s" << "S";
    }
    void capitalize()
    {
        QFETCH(QString, text);
        QTEST(StringExtension::capitalize(text), "expected");
    }

    // QJsonObject would sort "a" before "z" and write 16 without a fraction; here members keep the
    // order in which they were added, and a whole real keeps its ".0".
    void orderedJsonKeepsMemberOrderAndWritesReals()
    {
        OrderedJson json = OrderedJson::object({{"z", "last first"}, {"a", OrderedJson::real(16)}});
        json.insert("m", OrderedJson::array({OrderedJson::real(0.5), OrderedJson(QJsonValue(true)), OrderedJson(QJsonValue::Null)}));
        json.insert("quote", "say \"hi\"\n");
        QCOMPARE(json.toJson(), QByteArray("{\"z\":\"last first\",\"a\":16.0,\"m\":[0.5,true,null],\"quote\":\"say \\\"hi\\\"\\n\"}"));
        // A number written with an exponent gets no ".0" added.
        QCOMPARE(OrderedJson::real(1e21).toJson(), QByteArray("1e+21"));
    }
};

QTEST_GUILESS_MAIN(TestTextUtils)
#include "tst_text_utils.moc"
