// korvel-local's library API over real HTTP with real users' access tokens: authorisation,
// malformed and unserved requests, variable validation, highlights, bookmarks, verbatim text
// and isolation between users.
#include "library_fixtures.h"
#include "library_test_client.h"
#include "local_deployment.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Alice has both books from initTestCase() on. highlightLimit() gives bob a kBook of his own, so
// kOtherBook is the name that tells the two libraries apart.
const QString kBook = QStringLiteral("Shared Book.epub");
const QString kOtherBook = QStringLiteral("Other Book.epub");

// Collects one text member of each item in list order, so that whole lists can be compared at
// once. A member that is absent or not text becomes an empty string instead of being dropped, so
// positions in the result match positions in items.
QStringList field(const QJsonArray &items, const QString &name)
{
    QStringList out;
    for (const QJsonValue &item : items)
        out.append(item[name].toString());
    return out;
}

} // namespace

// Qt Test runs the slots in the order of their declaration, and they share one deployment and two
// users. What a slot stores stays for the next: alice keeps her two books throughout while her
// highlights pile up, so tests on her highlights compare with a count taken beforehand or look at
// the newest items. Bob's highlights are counted exactly, so no slot before highlightLimit() may
// leave him any.
class LibraryApiTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalDeployment> m_local;
    std::unique_ptr<CognitoTestClient> m_cognito;
    // Refers to *m_cognito, so it is declared after it: members are destroyed in reverse order,
    // and the client goes before what it refers to.
    std::unique_ptr<LibraryTestClient> m_api;
    LibraryUser m_alice;
    LibraryUser m_bob;

    // The user's books in the order ListBooks answers them. Anything but an array under items
    // becomes an empty array, so a failed request shows up in the caller's check of size or
    // content.
    QJsonArray books(const LibraryUser &user)
    {
        const GraphqlReply reply = m_api->listBooks(user.token());
        return reply.data(QStringLiteral("listBooks"))[QStringLiteral("items")].toArray();
    }

    // The default limit is far above the number of highlights these tests create, so it does not
    // cut the list short. As in books(), a failed request comes back as an empty array.
    QJsonArray highlights(const LibraryUser &user, const QJsonValue &limit = 1000)
    {
        const GraphqlReply reply = m_api->listHighlights(user.token(), limit);
        return reply.data(QStringLiteral("listHighlights"))[QStringLiteral("items")].toArray();
    }

    // Creates a CFI highlight at a fixed position, so only text and book differ between calls.
    // Answers the new id, or an empty string when the request was refused, which is why callers
    // check isEmpty().
    QString newHighlight(const LibraryUser &user, const QString &text, const QString &fileName = kBook)
    {
        const GraphqlReply reply = m_api->createHighlight(user.token(), fileName, QStringLiteral("CFI"),
                                                          QStringLiteral("epubcfi(/6/4!/4/2,/1:0,/1:5)"), text);
        return reply.data(QStringLiteral("createHighlight"))[QStringLiteral("highlightId")].toString();
    }

private slots:
    // The deployment has to run before the clients are built on it, and the users must exist
    // before a book can be added. A failed QVERIFY leaves this slot at once, and Qt Test then
    // skips the test functions, so they can count on both users and both books.
    void initTestCase()
    {
        m_local = std::make_unique<LocalDeployment>();
        QVERIFY2(m_local->start(), qPrintable(m_local->errorString()));
        m_cognito = std::make_unique<CognitoTestClient>(*m_local);
        m_api = std::make_unique<LibraryTestClient>(*m_local, *m_cognito);
        const auto alice = m_api->newUser(QStringLiteral("alice@example.com"));
        const auto bob = m_api->newUser(QStringLiteral("bob@example.com"));
        QVERIFY(alice && bob);
        m_alice = *alice;
        m_bob = *bob;
        // authorization(), documents() and verbatimText() expect exactly these two books, so a
        // third one added for alice would break them.
        for (const QString &name : {kBook, kOtherBook}) {
            const GraphqlReply added = m_api->addBook(m_alice, name, LibraryFixtures::epub(name, "A", "P"),
                                                      QStringLiteral("application/epub+zip"));
            QVERIFY2(added.ok(), qPrintable(added.describe()));
        }
    }

    // A row only names a form of the header; authorization() builds the header from alice's
    // tokens. The bare access token is the one form accepted: her ID token gets 401, and so does
    // the access token after a scheme word.
    void authorization_data()
    {
        QTest::addColumn<QString>("who"); // whose token, and in what form
        QTest::addColumn<int>("status");
        QTest::newRow("no header") << "none" << 401;
        QTest::newRow("empty header") << "empty" << 401;
        QTest::newRow("not a token") << "garbage" << 401;
        QTest::newRow("forged signature") << "forged" << 401;
        QTest::newRow("ID token") << "id" << 401;
        QTest::newRow("with a scheme word") << "bearer" << 401;
        QTest::newRow("access token") << "access" << 200;
    }

    void authorization()
    {
        QFETCH(QString, who);
        QFETCH(int, status);
        const QString access = m_alice.token();
        QString forged = access;
        // Changes the third character from the end, which lies in the signature, the last of a
        // JWT's three parts. An 'A' becomes 'B' and any other character becomes 'A', so the result
        // differs from the real token whatever stood there. The last character would not do: in
        // unpadded base64url it can carry unused bits, and changing those may leave the decoded
        // signature as it was.
        forged[forged.size() - 3] = forged.at(forged.size() - 3) == u'A' ? u'B' : u'A';
        // nullopt stands for no header at all and an empty QByteArray for a header without a
        // value, which are separate cases.
        const QMap<QString, std::optional<QByteArray>> headers{
            {"none", std::nullopt},
            {"empty", QByteArray()},
            {"garbage", QByteArray("not-a-jwt")},
            {"forged", forged.toUtf8()},
            {"id", m_alice.tokens.idToken.toUtf8()},
            {"bearer", "Bearer " + access.toUtf8()},
            {"access", access.toUtf8()}};
        // A request that the server can answer, so that the header alone decides between 200 and
        // 401.
        const QByteArray body = QJsonDocument(QJsonObject{{"query", "query ListBooks { listBooks(limit: 200) { items { "
                                                                     "author bookFile { key } bookmark { type position "
                                                                     "createdAt } coverFile { key } transcriptFile { "
                                                                     "key } type fileName title publisher } } }"}})
                                    .toJson();
        const GraphqlReply reply = m_api->post(body, headers.value(who));
        QCOMPARE(reply.status, status);
        if (status == 401) {
            // Compared byte for byte, so the order of the members and the spacing count as well.
            // The error type has to appear a second time in the response header.
            QCOMPARE(reply.raw, QByteArray("{\"errors\":[{\"errorType\":\"UnauthorizedException\",\"message\":\"Valid "
                                           "authorization header not provided.\"}]}"));
            QCOMPARE(reply.errorTypeHeader, QByteArray("UnauthorizedException"));
        } else {
            QVERIFY2(reply.ok(), qPrintable(reply.describe()));
            QCOMPARE(books(m_alice).size(), 2);
        }
    }

    // An empty body has a message of its own. The other rows share one, whether the body is not
    // JSON, is JSON without a usable query, or carries variables of the wrong shape.
    void malformedRequests_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        const QString unparsable = QStringLiteral("Unable to parse GraphQL query.");
        QTest::newRow("empty") << QByteArray() << "Request body is empty.";
        QTest::newRow("not JSON") << QByteArray("meow") << unparsable;
        QTest::newRow("empty object") << QByteArray("{}") << unparsable;
        QTest::newRow("array") << QByteArray("[]") << unparsable;
        QTest::newRow("query not text") << QByteArray("{\"query\": 5}") << unparsable;
        // The JSON is valid here; the GraphQL text inside it fails because the parenthesis after
        // listBooks is never closed.
        QTest::newRow("syntax error") << QByteArray("{\"query\": \"query { listBooks(limit: 200 { items } }\"}") << unparsable;
        // The query parses on its own, so the list in place of a variables object is what makes
        // the request malformed.
        QTest::newRow("variables not an object")
            << QByteArray("{\"query\": \"query { listBooks { items { title } } }\", \"variables\": [1]}") << unparsable;
    }

    // Sent with a valid token, so the refusal concerns the body alone. It is a 400, whereas the
    // errors in documents() and variables() arrive with status 200.
    void malformedRequests()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        const GraphqlReply reply = m_api->post(body, m_alice.token().toUtf8());
        QCOMPARE(reply.status, 400);
        QCOMPARE(reply.errorType(), QStringLiteral("MalformedHttpRequestException"));
        QCOMPARE(reply.message(), message);
    }

    // Any valid document is answered, whatever its layout or selection; an invalid one, or an
    // operationName the document does not have, is refused.
    void documents_data()
    {
        QTest::addColumn<QString>("query");
        // Empty: the request is sent without an operationName member.
        QTest::addColumn<QString>("operationName");
        QTest::addColumn<bool>("served");
        // GraphQL treats commas like white space, so this means the same as a document laid out
        // with spaces and line breaks.
        QTest::newRow("one line, commas") << "query ListBooks{listBooks(limit:200){items{author,bookFile{key},bookmark{"
                                             "type,position,createdAt},coverFile{key},transcriptFile{key},type,"
                                             "fileName,title,publisher}}}" << "" << true;
        QTest::newRow("unknown field") << "{badfield}" << "" << false;
        // The unknown field isbn refuses the whole document, although title beside it is valid.
        QTest::newRow("a field more") << "query ListBooks { listBooks(limit: 200) { items { title isbn } } }" << ""
                                      << false;
        // A limit of 5 is still above alice's two books, so each served row can expect two items.
        QTest::newRow("other limit") << "query ListBooks { listBooks(limit: 5) { items { author bookFile { key } "
                                        "bookmark { type position createdAt } coverFile { key } transcriptFile { key "
                                        "} type fileName title publisher } } }" << "" << true;
        // The same document as in the first row. It defines ListBooks only, so the name
        // ListHighlights selects nothing in it.
        QTest::newRow("operation name not the document's")
            << "query ListBooks{listBooks(limit:200){items{author,bookFile{key},bookmark{type,position,createdAt},"
               "coverFile{key},transcriptFile{key},type,fileName,title,publisher}}}" << "ListHighlights" << false;
    }

    void documents()
    {
        QFETCH(QString, query);
        QFETCH(QString, operationName);
        QFETCH(bool, served);
        QJsonObject request{{"query", query}};
        if (!operationName.isEmpty())
            request.insert("operationName", operationName);
        const GraphqlReply reply = m_api->post(QJsonDocument(request).toJson(), m_alice.token().toUtf8());
        QCOMPARE(reply.status, 200);
        if (served) {
            QVERIFY2(reply.ok(), qPrintable(reply.describe()));
            QCOMPARE(reply.data("listBooks")["items"].toArray().size(), 2);
            return;
        }
        // isNull() is false for a missing member, so data and path must be present as explicit
        // nulls. A document refused before it runs has no field to point at and carries no
        // errorType, unlike a NotFound from a resolver, which has both a path and a type.
        QVERIFY(reply.body.value("data").isNull());
        QCOMPARE(reply.errors().size(), 1);
        QVERIFY(reply.errors().first()["path"].isNull());
        QVERIFY(!reply.errors().first().toObject().contains("errorType"));
    }

    void variables_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QJsonObject>("variables");
        QTest::addColumn<QString>("problem"); // part of the message
        // A complete input. The four copies below each differ from it in one member, so the
        // expected message can be put down to that change.
        const QJsonObject highlight{{"fileName", kBook}, {"author", "A"}, {"title", "T"},
                                    {"position", "p"},   {"type", "CFI"}, {"text", "t"}};
        QJsonObject badType = highlight;
        // The two enums differ: PAGE_NUMBER is a type for bookmarks but not for highlights, and
        // SELECTION_COORDS, used in a row below, is the reverse.
        badType["type"] = "PAGE_NUMBER";
        QJsonObject missing = highlight;
        missing.remove("text");
        QJsonObject extra = highlight;
        extra["colour"] = "yellow";
        QJsonObject wrong = highlight;
        wrong["title"] = 12;
        QTest::newRow("highlight type not a HighlightType")
            << "CreateHighlight" << QJsonObject{{"input", badType}} << "No value found for name 'PAGE_NUMBER'";
        QTest::newRow("highlight without text")
            << "CreateHighlight" << QJsonObject{{"input", missing}} << "'input.text' has coerced Null value";
        QTest::newRow("unknown input field")
            << "CreateHighlight" << QJsonObject{{"input", extra}} << "Field 'colour' is not defined";
        QTest::newRow("number for text") << "CreateHighlight" << QJsonObject{{"input", wrong}}
                                         << "Expected type 'String' but was 'Number'";
        QTest::newRow("bookmark type not a BookmarkType")
            << "CreateBookmark"
            << QJsonObject{{"input", QJsonObject{{"fileName", kBook}, {"position", "3"}, {"type", "SELECTION_COORDS"}}}}
            << "Invalid input for enum 'BookmarkType'";
        // Values are not converted to fit: the text "5" fails although it reads as an integer, and
        // 2.5 fails although it is a JSON number.
        QTest::newRow("limit as text") << "ListHighlights" << QJsonObject{{"limit", "5"}} << "Expected type 'Int'";
        QTest::newRow("limit with a fraction") << "ListHighlights" << QJsonObject{{"limit", 2.5}} << "Expected type 'Int'";
        // With no variables at all, a required one is reported as null, not as missing.
        QTest::newRow("no file name") << "DeleteBook" << QJsonObject{} << "'fileName' has coerced Null value";
        QTest::newRow("no input") << "DeleteHighlight" << QJsonObject{} << "has coerced Null value for NonNull type";
    }

    void variables()
    {
        QFETCH(QString, operation);
        QFETCH(QJsonObject, variables);
        QFETCH(QString, problem);
        // Refused variables must store nothing. The count is taken around the call instead of
        // assuming that alice has no highlights.
        const int before = highlights(m_alice).size();
        const GraphqlReply reply = m_api->call(m_alice.token(), operation, variables);
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.body.value("data").isNull());
        QVERIFY2(reply.message().contains(problem), qPrintable(reply.message()));
        QVERIFY(reply.errors().first()["locations"].isArray());
        QCOMPARE(highlights(m_alice).size(), before);
    }

    // Creates one highlight of each type, checks ids, order and stored fields in the listing, then
    // deletes the middle one twice to see both the success and the refusal.
    void highlightsRoundTrip()
    {
        const QList<std::pair<QString, QString>> kinds{{"CFI", "epubcfi(/6/4!/4/2,/1:0,/1:12)"},
                                                      {"SELECTION_COORDS", "/12/0.1,0.2,0.3,0.4"},
                                                      {"DURATION_MILLIS", "(1000,2500)"}};
        QStringList ids;
        for (const auto &[type, position] : kinds) {
            const GraphqlReply reply =
                m_api->createHighlight(m_alice.token(), kBook, type, position, "Text of " + type, "Ann", "Tale");
            QVERIFY2(reply.ok(), qPrintable(reply.describe()));
            const QJsonObject answer = reply.data("createHighlight").toObject();
            QCOMPARE(answer.keys(), QStringList{"highlightId"}); // only what the document asks
            QVERIFY(!answer["highlightId"].toString().isEmpty());
            // Prepending keeps the ids newest first. Created as CFI, SELECTION_COORDS,
            // DURATION_MILLIS, they end up in the opposite order, which is how ListHighlights is
            // expected to answer.
            ids.prepend(answer["highlightId"].toString());
        }
        // A set drops duplicates, so a size of 3 means that the three ids differ.
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 3);
        const QJsonArray listed = highlights(m_alice);
        // Only the first three entries are compared, so older highlights further down do not
        // matter.
        QCOMPARE(field(listed, "highlightId").mid(0, 3), ids); // newest first
        // Index 2 holds the oldest of the three, the CFI highlight made from kinds.first().
        const QJsonObject first = listed.at(2).toObject();
        QCOMPARE(first["fileName"].toString(), kBook);
        QCOMPARE(first["author"].toString(), QStringLiteral("Ann"));
        QCOMPARE(first["title"].toString(), QStringLiteral("Tale"));
        QCOMPARE(first["type"].toString(), QStringLiteral("CFI"));
        QCOMPARE(first["position"].toString(), kinds.first().second);
        QCOMPARE(first["text"].toString(), QStringLiteral("Text of CFI"));
        // ISO 8601 in UTC with exactly three decimals. At this fixed width the order of the text
        // is the order of time, which the comparisons of createdAt here and in bookmarkOrder()
        // depend on.
        static const QRegularExpression instant(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"));
        QVERIFY(instant.match(first["createdAt"].toString()).hasMatch());
        // The comparison is strict, so two highlights created one right after the other must not
        // share a timestamp.
        QVERIFY(listed.at(0)["createdAt"].toString() > listed.at(1)["createdAt"].toString());

        const GraphqlReply removed = m_api->deleteHighlight(m_alice.token(), ids.at(1));
        QVERIFY2(removed.ok(), qPrintable(removed.describe()));
        QCOMPARE(removed.data("deleteHighlight")["highlightId"].toString(), ids.at(1));
        QVERIFY(!field(highlights(m_alice), "highlightId").contains(ids.at(1)));
        // Deleting twice is an error, not a silent success: the field is null, and the error names
        // it in its path.
        const GraphqlReply again = m_api->deleteHighlight(m_alice.token(), ids.at(1));
        QVERIFY(again.data("deleteHighlight").isNull());
        QCOMPARE(again.errorType(), QStringLiteral("NotFound"));
        QCOMPARE(again.errors().first()["path"].toArray(), QJsonArray{"deleteHighlight"});
        // A highlight needs a book that the user has, so an unknown file name is refused.
        QCOMPARE(m_api->createHighlight(m_alice.token(), "Missing.epub", "CFI", "x", "y").errorType(),
                 QStringLiteral("NotFound"));
    }

    // A create sent again after its answer was lost stores nothing new; a client's id is
    // its user's alone.
    void createWithClientId_data()
    {
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<QString>("secondBy"); // who sends the same create again
        QTest::addColumn<QString>("secondError"); // errorType of the second; empty: answered the first
        QTest::addColumn<int>("stored"); // of that id, for the first user
        QTest::newRow("sent twice") << "0b7e29a4-5d1c-4d0f-9a57-3c1f0d6c2e11" << "alice" << "" << 1;
        QTest::newRow("another user's id") << "6f1c3a52-90d4-4e8b-b2a7-5e9d1c0f4a33" << "bob" << "NotFound" << 1;
        // This row and the next are refused for the form of the id: it has to be a UUID written in
        // lower case.
        QTest::newRow("not a UUID") << "my-highlight" << "alice" << "BadRequest" << 0;
        QTest::newRow("upper case") << "0B7E29A4-5D1C-4D0F-9A57-3C1F0D6C2E12" << "alice" << "BadRequest" << 0;
    }

    // Sends the same create as alice and then as secondBy. Rows that expect something stored
    // delete it at the end, so alice's list is again as it was before the row.
    void createWithClientId()
    {
        QFETCH(QString, clientId);
        QFETCH(QString, secondBy);
        QFETCH(QString, secondError);
        QFETCH(int, stored);
        const auto create = [&](const LibraryUser &user) {
            return m_api->createHighlight(user.token(), kBook, QStringLiteral("CFI"),
                                          QStringLiteral("epubcfi(/6/4!/4/2,/1:3,/1:9)"), QStringLiteral("Once"),
                                          QStringLiteral("Ann"), QStringLiteral("Tale"), clientId);
        };
        const int before = highlights(m_alice).size();
        const GraphqlReply first = create(m_alice);
        // An id of the wrong form is refused at once, so no second create is sent and secondError
        // holds the error of the first.
        if (stored == 0) {
            QCOMPARE(first.errorType(), secondError);
            QCOMPARE(highlights(m_alice).size(), before);
            return;
        }
        QVERIFY2(first.ok(), qPrintable(first.describe()));
        QCOMPARE(first.data("createHighlight")["highlightId"].toString(), clientId);
        const GraphqlReply second = create(secondBy == QLatin1String("bob") ? m_bob : m_alice);
        if (secondError.isEmpty()) {
            QVERIFY2(second.ok(), qPrintable(second.describe()));
            QCOMPARE(second.data("createHighlight")["highlightId"].toString(), clientId);
        } else {
            QCOMPARE(second.errorType(), secondError);
        }
        // Had the second create stored a copy under the same id, the count would be 2.
        QCOMPARE(field(highlights(m_alice), "highlightId").count(clientId), stored);
        QVERIFY(!field(highlights(m_bob), "highlightId").contains(clientId));
        QVERIFY(m_api->deleteHighlight(m_alice.token(), clientId).ok());
    }

    // The numbers rest on exactly four highlights, which highlightLimit() creates for bob. A limit
    // of 2 answers two, while 1000, a limit left out and null all answer four. Zero and negative
    // limits are refused, not read as "none" or "no limit".
    void highlightLimit_data()
    {
        QTest::addColumn<QJsonValue>("limit");
        QTest::addColumn<int>("expected"); // items answered; -1: refused
        QTest::newRow("two") << QJsonValue(2) << 2;
        QTest::newRow("one") << QJsonValue(1) << 1;
        QTest::newRow("more than there are") << QJsonValue(1000) << 4;
        // Setting an Undefined value in a QJsonObject leaves the member out, while Null writes an
        // explicit null; hence two rows.
        QTest::newRow("not given") << QJsonValue(QJsonValue::Undefined) << 4;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 4;
        QTest::newRow("zero") << QJsonValue(0) << -1;
        QTest::newRow("negative") << QJsonValue(-3) << -1;
    }

    void highlightLimit()
    {
        QFETCH(QJsonValue, limit);
        QFETCH(int, expected);
        // Runs for the first row only; later rows find the highlights and skip it, and a row run
        // by itself works too. Bob gets his own kBook first, as a highlight cannot be created
        // without the book.
        if (highlights(m_bob).isEmpty()) {
            QVERIFY(m_api->addBook(m_bob, kBook, LibraryFixtures::epub("B", "B", ""), "application/epub+zip").ok());
            for (int i = 0; i < 4; ++i)
                QVERIFY(!newHighlight(m_bob, QStringLiteral("bob %1").arg(i)).isEmpty());
        }
        // The full list is the reference: with a limit of 2, the ids answered must be the first
        // two of these.
        const QJsonArray all = highlights(m_bob);
        QCOMPARE(all.size(), 4);
        const GraphqlReply reply = m_api->listHighlights(m_bob.token(), limit);
        if (expected < 0) {
            QCOMPARE(reply.errorType(), QStringLiteral("BadRequest"));
            QCOMPARE(reply.errors().first()["path"].toArray(), QJsonArray{"listHighlights"});
            QVERIFY(reply.body.value("data").isNull()); // listHighlights cannot be null: nor can its parent be
            return;
        }
        QVERIFY2(reply.ok(), qPrintable(reply.describe()));
        const QJsonArray items = reply.data("listHighlights")["items"].toArray();
        QCOMPARE(items.size(), expected);
        QCOMPARE(field(items, "highlightId"), field(all, "highlightId").mid(0, expected)); // the newest ones
    }

    // Books are listed by their latest bookmark, newest first. A book holds one bookmark: the
    // second one set in kBook replaces the first, moves the book back to the front and supplies
    // the position and time that the list shows.
    void bookmarkOrder()
    {
        // A: EPUB CFI, then B: page, then A again: A is the latest, B before it.
        const QList<std::tuple<QString, QString, QString>> marks{{kBook, "CFI", "epubcfi(/6/2!/4/1:0)"},
                                                                 {kOtherBook, "PAGE_NUMBER", "7"},
                                                                 {kBook, "CFI", "epubcfi(/6/8!/4/1:0)"}};
        QStringList createdAt;
        for (const auto &[fileName, type, position] : marks) {
            const GraphqlReply reply = m_api->createBookmark(m_alice.token(), fileName, type, position);
            QVERIFY2(reply.ok(), qPrintable(reply.describe()));
            const QJsonObject bookmark = reply.data("createBookmark")["bookmark"].toObject();
            QCOMPARE(bookmark["type"].toString(), type);
            QCOMPARE(bookmark["position"].toString(), position);
            createdAt.append(bookmark["createdAt"].toString());
        }
        QVERIFY(createdAt.at(0) < createdAt.at(1) && createdAt.at(1) < createdAt.at(2));
        const QJsonArray listed = books(m_alice);
        QCOMPARE(field(listed, "fileName"), (QStringList{kBook, kOtherBook}));
        QCOMPARE(listed.at(0)["bookmark"]["position"].toString(), std::get<2>(marks.at(2)));
        QCOMPARE(listed.at(0)["bookmark"]["createdAt"].toString(), createdAt.at(2));
        QCOMPARE(listed.at(1)["bookmark"]["createdAt"].toString(), createdAt.at(1));
        QCOMPARE(m_api->createBookmark(m_alice.token(), "Missing.epub", "CFI", "x").errorType(), QStringLiteral("NotFound"));
    }

    // Text that looks like SQL or script is stored and answered exactly as given.
    void verbatimText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("SQL") << "'); DROP TABLE library_books; --";
        QTest::newRow("SQL in quotes") << "\" OR 1=1; DELETE FROM library_highlights WHERE '1'='1";
        QTest::newRow("script") << "<script>alert('x')</script>";
        QTest::newRow("GraphQL") << "} mutation { deleteBook(fileName: \"x\") { fileName } }";
        // Contains a backslash, quotes, a line feed and a tab, which have to be escaped in JSON
        // and restored on both ways.
        QTest::newRow("escapes and lines") << "back\\slash \"quoted\"\nsecond line\t tab";
        // These characters take two, three and four bytes in UTF-8. U+1D11E also takes two QChars,
        // so splitting the pair would show.
        QTest::newRow("beyond ASCII") << QStringLiteral("na\u00efve \u2014 \U0001D11E \u4e66");
    }

    // Puts the text into position, text, author and title of a highlight and into the position of
    // a bookmark. Both creates are expected to succeed, so a position need not have the form that
    // its type suggests.
    void verbatimText()
    {
        QFETCH(QString, text);
        const GraphqlReply created = m_api->createHighlight(m_alice.token(), kBook, "SELECTION_COORDS", text, text, text, text);
        QVERIFY2(created.ok(), qPrintable(created.describe()));
        const QString id = created.data("createHighlight")["highlightId"].toString();
        const QJsonArray listed = highlights(m_alice);
        QCOMPARE(listed.first()["highlightId"].toString(), id);
        for (const char *name : {"text", "author", "title", "position"})
            QCOMPARE(listed.first()[QLatin1String(name)].toString(), text);
        const GraphqlReply marked = m_api->createBookmark(m_alice.token(), kOtherBook, "CFI", text);
        QCOMPARE(marked.data("createBookmark")["bookmark"]["position"].toString(), text);
        // Marking kOtherBook puts it at the front, although bookmarkOrder() left kBook there, so
        // first() is the book just marked.
        QCOMPARE(books(m_alice).first()["bookmark"]["position"].toString(), text);
        // Both books are still there, so no text that reads like a deletion was carried out.
        QCOMPARE(books(m_alice).size(), 2);
    }

    // Bob gets NotFound for alice's highlight and book, the same answer as for something that does
    // not exist, so the error does not tell him that they do. The last two checks show that his
    // attempts changed nothing for her.
    void usersAreApart()
    {
        const QString aliceHighlight = newHighlight(m_alice, QStringLiteral("alice's own"));
        QVERIFY(!aliceHighlight.isEmpty());
        QVERIFY(!field(highlights(m_bob), "highlightId").contains(aliceHighlight));
        QVERIFY(!field(books(m_bob), "fileName").contains(kOtherBook));
        QCOMPARE(m_api->deleteHighlight(m_bob.token(), aliceHighlight).errorType(), QStringLiteral("NotFound"));
        QCOMPARE(m_api->createBookmark(m_bob.token(), kOtherBook, "CFI", "x").errorType(), QStringLiteral("NotFound"));
        QCOMPARE(m_api->deleteBook(m_bob.token(), kOtherBook).errorType(), QStringLiteral("NotFound"));
        QCOMPARE(m_api->createHighlight(m_bob.token(), kOtherBook, "CFI", "x", "y").errorType(), QStringLiteral("NotFound"));
        QVERIFY(field(highlights(m_alice), "highlightId").contains(aliceHighlight));
        QVERIFY(field(books(m_alice), "fileName").contains(kOtherBook));
    }

    // Qt Test calls this even when initTestCase() failed, so a deployment that was started is
    // stopped in that case too.
    void cleanupTestCase()
    {
        if (m_local)
            QVERIFY(m_local->stop());
    }
};

// Creates a QCoreApplication, which gives the network calls an event loop without needing a
// display.
QTEST_GUILESS_MAIN(LibraryApiTest)
#include "tst_library_api.moc"
