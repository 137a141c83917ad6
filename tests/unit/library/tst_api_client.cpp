// The library API client against a canned GraphQL peer: what it sends for each document,
// the listing order, and how every kind of failure becomes a logged, recorded value.
#include "api_answers.h"
#include "canned_server.h"

#include "core/clock.h"
#include "core/http_client.h"
#include "service/api/client.h"
#include "service/api/documents.h"

#include "sync_wait.h"
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

namespace {

// Wraps ready-made JSON texts in the shape of a GraphQL list reply. Items go in verbatim, so each
// must be valid JSON by itself; with field "listBooks" and no items the result is
// {"data":{"listBooks":{"items":[]}}}.
QByteArray listAnswer(const char *field, const QList<const char *> &items)
{
    QByteArrayList texts;
    for (const char *item : items)
        texts.append(item);
    return QByteArray("{\"data\":{\"") + field + "\":{\"items\":[" + texts.join(',') + "]}}}";
}

// Takes the token by value so that the coroutine frame owns its copy, whatever happens to m_token
// while the task is pending.
QCoro::Task<std::optional<QString>> tokenOf(std::optional<QString> token)
{
    co_return token;
}

QCoro::Task<std::optional<QString>> failingTokenLookup()
{
    throw std::runtime_error("no session stored for this user");
    // Never reached, but co_return is what makes this function a coroutine. Without it the
    // exception would leave the call itself instead of being stored in the task and rethrown to
    // whoever awaits it.
    co_return std::nullopt;
}

// Parses the canned record afresh on each call, so a test may change the id of its highlight
// without touching the one another call returns.
std::shared_ptr<Highlight> storedHighlight()
{
    return Highlight::fromJson(QJsonDocument::fromJson(ApiAnswers::highlight).object());
}

} // namespace

class TestApiClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<CannedServer> m_server;
    std::shared_ptr<KorvelApiClient> m_client;
    // Read at the time of each token lookup, not when the client is built, so a test can change or
    // reset it after init().
    std::optional<QString> m_token;
    bool m_tokenFails = false;
    QStringList m_exceptions;
    // Results passed to the deleteBook callback, in order of arrival; the deletion tests compare
    // the whole sequence.
    QStringList m_deleteEvents;

    // Builds a client whose analytics callbacks and token lookup all point back at this fixture.
    // They capture this, so what the client reports ends up in m_exceptions and m_deleteEvents,
    // and m_tokenFails picks the throwing lookup.
    std::shared_ptr<KorvelApiClient> clientAt(const QUrl &endpoint)
    {
        ApiAnalytics analytics;
        analytics.exception = [this](const QString &message) { m_exceptions.append(message); };
        analytics.deleteBook = [this](const QString &result) { m_deleteEvents.append(result); };
        return std::make_shared<KorvelApiClient>(
            endpoint, std::make_shared<HttpClient>(5000),
            [this] { return m_tokenFails ? failingTokenLookup() : tokenOf(m_token); }, analytics);
    }

    // What an operation gave back, as text.
    QString run(const QString &operation)
    {
        if (operation == QLatin1String("listBooks")) {
            QStringList names;
            for (const Book &book : syncWait(m_client->listBooks()))
                names.append(book.fileName);
            // An empty listing leaves just the prefix "books:", which is also what a failed
            // listing is expected to look like.
            return QStringLiteral("books:") + names.join(',');
        }
        if (operation == QLatin1String("listHighlights"))
            return QStringLiteral("highlights:%1").arg(syncWait(m_client->listHighlights()).size());
        if (operation == QLatin1String("createHighlight")) {
            const auto stored = syncWait(m_client->createHighlight(storedHighlight()));
            // Keeps two outcomes apart: "nothing" means no highlight came back, "id:none" means
            // one came back without an id.
            return stored ? QStringLiteral("id:") + stored->highlightId.value_or(QStringLiteral("none"))
                          : QStringLiteral("nothing");
        }
        if (operation == QLatin1String("deleteHighlight"))
            return syncWait(m_client->deleteHighlight(storedHighlight())) ? QStringLiteral("true") : QStringLiteral("false");
        if (operation == QLatin1String("createBookmark")) {
            const auto bookmark = syncWait(m_client->createBookmark("b.pdf", BookmarkType::PAGE_NUMBER, "12"));
            return bookmark ? QStringLiteral("bookmark:") + bookmark->position : QStringLiteral("nothing");
        }
        if (operation == QLatin1String("deleteBook"))
            return syncWait(m_client->deleteBook("a.epub")) ? QStringLiteral("true") : QStringLiteral("false");
        // A mistyped operation name in a data row ends up here and fails the outcome comparison
        // instead of passing unnoticed.
        return QStringLiteral("unknown operation");
    }

private slots:
    void init()
    {
        // A new server for each test or data row starts with no recorded requests, so the request
        // counts below are exact. It has to exist before the client, which is built from its
        // address.
        m_server = std::make_unique<CannedServer>();
        m_client = clientAt(m_server->url().resolved(QUrl("/graphql")));
        m_token = QStringLiteral("eyJ.access.token");
        m_tokenFails = false;
        // The test object outlives the single test, so the recorded events must be emptied here or
        // they would leak into the next row's comparison.
        m_exceptions.clear();
        m_deleteEvents.clear();
    }

    void documentsAreSentWithTheirVariables_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("operationName");
        // Held as raw bytes rather than parsed JSON, because the test compares the text exactly,
        // including the order of members.
        QTest::addColumn<QByteArray>("variables");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("ListBooks") << "listBooks" << ApiDocuments::listBooks << "ListBooks" << QByteArray("{}")
                                   << listAnswer("listBooks", {ApiAnswers::bookB}) << "books:b.pdf";
        // The caller passes no limit; the 1000 is expected to come from the client.
        QTest::newRow("ListHighlights") << "listHighlights" << ApiDocuments::listHighlights << "ListHighlights"
                                        << QByteArray("{\"limit\":1000}")
                                        << listAnswer("listHighlights", {ApiAnswers::highlight}) << "highlights:1";
        // The input carries no highlightId although the record being sent has one, h-1, as the
        // DeleteHighlight row shows. The expected h-9 can therefore only come from the server's
        // answer.
        QTest::newRow("CreateHighlight")
            << "createHighlight" << ApiDocuments::createHighlight << "CreateHighlight"
            << QByteArray("{\"input\":{\"fileName\":\"a.epub\",\"author\":\"Ann\",\"title\":\"A\",\"position\":"
                          "\"epubcfi(/6/2!/4/2,/1:0,/1:9)\",\"type\":\"CFI\",\"text\":\"Call me I\"}}")
            << QByteArray(ApiAnswers::createdHighlight) << "id:h-9";
        QTest::newRow("DeleteHighlight") << "deleteHighlight" << ApiDocuments::deleteHighlight << "DeleteHighlight"
                                         << QByteArray("{\"input\":{\"highlightId\":\"h-1\"}}")
                                         << QByteArray(ApiAnswers::deletedHighlight) << "true";
        // The enum value travels as its name, PAGE_NUMBER, and the position stays a string, "12",
        // even though it is a page number.
        QTest::newRow("CreateBookmark") << "createBookmark" << ApiDocuments::createBookmark << "CreateBookmark"
                                        << QByteArray("{\"input\":{\"fileName\":\"b.pdf\",\"position\":\"12\","
                                                      "\"type\":\"PAGE_NUMBER\"}}")
                                        << QByteArray(ApiAnswers::createdBookmark) << "bookmark:12";
        QTest::newRow("DeleteBook") << "deleteBook" << ApiDocuments::deleteBook << "DeleteBook"
                                    << QByteArray("{\"fileName\":\"a.epub\"}") << QByteArray(ApiAnswers::deletedBook)
                                    << "true";
    }
    void documentsAreSentWithTheirVariables()
    {
        QFETCH(QString, operation);
        QFETCH(QString, document);
        QFETCH(QString, operationName);
        QFETCH(QByteArray, variables);
        QFETCH(QByteArray, answer);
        // The answer has to be queued first, because run() does not return until the operation has
        // finished.
        m_server->enqueueJson(200, answer);
        QTEST(run(operation), "outcome");

        // Exactly one request: no retry and no extra query. This check also guards the first()
        // call on the next line.
        QCOMPARE(m_server->requests().size(), 1);
        const CannedServer::Request &request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/graphql"));
        // The token is sent as it is, without a "Bearer " prefix.
        QCOMPARE(request.header("Authorization"), QByteArray("eyJ.access.token"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body.value("query").toString(), document);
        // The document's indentation and final newline are part of the expected text, so
        // reformatting the constants breaks this test.
        QVERIFY(document.startsWith(QLatin1String("  ")) && document.endsWith(QLatin1Char('\n')));
        QCOMPARE(ApiDocuments::operationName(document), operationName);
        // Member order matters to nobody but is fixed: query, operationName, variables.
        QVERIFY2(request.body.startsWith("{\"query\":"), request.body.left(40).constData());
        // Pins the tail of the body byte for byte. For ListBooks it must end in
        // ,"operationName":"ListBooks","variables":{}} with no spaces between members.
        QVERIFY2(request.body.endsWith(",\"operationName\":\"" + operationName.toUtf8() + "\",\"variables\":" +
                                       variables + "}"),
                 request.body.constData());
        QVERIFY(m_exceptions.isEmpty());
    }

    void createBookSendsTheObjectLocation()
    {
        m_server->enqueueJson(200, ApiAnswers::createdBook);
        const Book book = syncWait(m_client->createBook("My Book.epub", "v1/u/My_Book.epub"));
        QCOMPARE(book.fileName, QStringLiteral("My Book.epub"));
        QCOMPARE(book.bookFileKey, QStringLiteral("v1/u/My_Book.epub"));
        // The test passes only a file name and a key, so the bucket and region seen here are
        // supplied by the client.
        QVERIFY(m_server->requests().first().body.endsWith(
            "\"operationName\":\"CreateBook\",\"variables\":{\"input\":{\"fileName\":\"My Book.epub\",\"location\":"
            "{\"bucket\":\"korvel-library\",\"key\":\"v1/u/My_Book.epub\",\"region\":\"eu-west-2\"}}}}"));

        m_server->enqueueJson(200, ApiAnswers::graphqlError);
        // Has to be registered before the call that logs. It also works as a check, since QTest
        // fails the test if no matching message appears.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Failed to upload book - .*Unauthorized"));
        // Unlike the operations in run(), which turn a failure into an empty or false value, a
        // failed createBook reaches the caller as an ApiError.
        QVERIFY_THROWS_EXCEPTION(ApiError, syncWait(m_client->createBook("x.epub", "v1/u/x.epub")));
    }

    void booksWithRecentBookmarksComeFirst_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("order"); // "*" : the rest, in any order
        // With "*" in first place nothing is fixed, so the whole listing is compared regardless of
        // order.
        QTest::newRow("no bookmarks") << listAnswer("listBooks", {ApiAnswers::bookB, ApiAnswers::bookE})
                                      << QStringList{"*", "b.pdf", "e.epub"};
        // The three books with a bookmark must come out as c, d, a whatever their place in the
        // answer; b and e have none and may follow in either order.
        QTest::newRow("bookmarks, newest first, bookmark-less last")
            << listAnswer("listBooks", {ApiAnswers::bookB, ApiAnswers::bookA, ApiAnswers::bookE, ApiAnswers::bookD,
                                        ApiAnswers::bookC})
            << QStringList{"c.mp3", "d.epub", "a.epub", "*", "b.pdf", "e.epub"};
        QTest::newRow("empty library") << listAnswer("listBooks", {}) << QStringList{};
    }
    void booksWithRecentBookmarksComeFirst()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, order);
        m_server->enqueueJson(200, answer);
        // mid(6) drops the "books:" prefix. SkipEmptyParts matters for the empty library, where a
        // plain split would give one empty name instead of no names.
        const QStringList names = run("listBooks").mid(6).split(',', Qt::SkipEmptyParts);
        // The number of names whose place is fixed: 3 for c, d, a, "*", b, e, and the full length
        // when there is no "*".
        const qsizetype fixed = order.indexOf("*") < 0 ? order.size() : order.indexOf("*");
        QCOMPARE(names.mid(0, fixed), order.mid(0, fixed));
        QStringList rest = names.mid(fixed);
        rest.sort();
        // Skips the "*" itself. The names after it must be written in sorted order in the data
        // row, because rest was sorted. Without a "*" the expected part is empty, so surplus names
        // fail here.
        QCOMPARE(rest, order.mid(fixed + 1));
    }

    void failuresBecomeLoggedRecordedValues_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("outcome");
        // Used twice by the test: as the start of the critical log line and as the complete text
        // of the recorded exception.
        QTest::addColumn<QString>("message");
        QTest::newRow("list books: GraphQL error") << "listBooks" << 200 << QByteArray(ApiAnswers::graphqlError)
                                                   << "books:" << "Failed to list books";
        QTest::newRow("list books: HTTP 500") << "listBooks" << 500 << QByteArray() << "books:" << "Failed to list books";
        // A successful HTTP status is not enough: an answer without the items list counts as a
        // failure, not as an empty library.
        QTest::newRow("list books: no items") << "listBooks" << 200 << QByteArray(ApiAnswers::listBooksWithoutItems)
                                              << "books:" << "Failed to list books";
        // One unreadable item fails the whole listing. The valid bookB in the same answer is not
        // returned either.
        QTest::newRow("list books: an item that does not read")
            << "listBooks" << 200 << listAnswer("listBooks", {ApiAnswers::bookB, ApiAnswers::bookWithoutFile})
            << "books:" << "Failed to list books";
        QTest::newRow("list highlights: 401") << "listHighlights" << 401 << QByteArray(ApiAnswers::unauthorized)
                                              << "highlights:0" << "Failed to list highlights";
        // The same all-or-nothing rule for highlights: a type the client does not know makes the
        // listing come back empty.
        QTest::newRow("list highlights: unknown type")
            << "listHighlights" << 200 << listAnswer("listHighlights", {ApiAnswers::highlightOfUnknownType})
            << "highlights:0" << "Failed to list highlights";
        QTest::newRow("create highlight: GraphQL error") << "createHighlight" << 200 << QByteArray(ApiAnswers::graphqlError)
                                                         << "nothing" << "Failed to create highlight";
        // A null result without a GraphQL error is still treated as a failure, logged and recorded
        // like the others.
        QTest::newRow("create highlight: null") << "createHighlight" << 200 << QByteArray(ApiAnswers::createHighlightNull)
                                                << "nothing" << "Failed to create highlight";
        QTest::newRow("delete highlight: GraphQL error") << "deleteHighlight" << 200 << QByteArray(ApiAnswers::graphqlError)
                                                         << "false" << "Failed to delete highlight";
        QTest::newRow("create bookmark: no data") << "createBookmark" << 200 << QByteArray(ApiAnswers::dataNull)
                                                  << "nothing" << "Failed to create bookmark";
        QTest::newRow("create bookmark: null bookmark")
            << "createBookmark" << 200 << QByteArray(ApiAnswers::createBookmarkWithoutBookmark) << "nothing"
            << "Failed to create bookmark";
        QTest::newRow("delete book: GraphQL error") << "deleteBook" << 200 << QByteArray(ApiAnswers::graphqlError)
                                                    << "false" << "Failed to delete book";
    }
    void failuresBecomeLoggedRecordedValues()
    {
        QFETCH(QString, operation);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        m_server->enqueueJson(status, answer);
        // Anchored at the start, so the log line must begin with the message followed by " - ";
        // the details after that are left open.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^" + message + " - "));
        QTEST(run(operation), "outcome");
        // A failed deletion is reported through its own events, "initiated" then "failure", and
        // must not be recorded as an exception as well.
        if (operation == QLatin1String("deleteBook")) {
            QVERIFY(m_exceptions.isEmpty());
            QCOMPARE(m_deleteEvents, QStringList({"initiated", "failure"}));
        } else {
            QCOMPARE(m_exceptions, QStringList{message});
        }
    }

    void withoutSessionNoAuthorizationIsSent()
    {
        // An empty optional stands for a user without a session, unlike a lookup that throws. The
        // request is still sent, and the server's 401 becomes the failure.
        m_token.reset();
        m_server->enqueueJson(401, ApiAnswers::unauthorized);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Failed to list books - HTTP 401"));
        QCOMPARE(run("listBooks"), QStringLiteral("books:"));
        QCOMPARE(m_server->requests().size(), 1);
        // isNull() is stricter than isEmpty(): a header sent with an empty value should not pass
        // for a missing one.
        QVERIFY(m_server->requests().first().header("Authorization").isNull());
        QCOMPARE(m_exceptions, QStringList{"Failed to list books"});
    }

    void unreachableServerAndFailedTokenLookup_data()
    {
        QTest::addColumn<bool>("tokenFails");
        QTest::newRow("server unreachable") << false;
        QTest::newRow("token lookup throws") << true;
    }
    void unreachableServerAndFailedTokenLookup()
    {
        QFETCH(bool, tokenFails);
        m_tokenFails = tokenFails;
        if (!tokenFails) {
            // Listening briefly and closing again yields a port number that was free a moment ago,
            // so a connection to it should be refused at once instead of running into a timeout.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            // Replaces the client from init(). m_server keeps running but is no longer the target.
            m_client = clientAt(QUrl(QStringLiteral("http://127.0.0.1:%1/graphql").arg(port)));
        }
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Failed to create bookmark - "));
        QCOMPARE(run("createBookmark"), QStringLiteral("nothing"));
        QCOMPARE(m_exceptions, QStringList{"Failed to create bookmark"});
        // In the token row this shows that a failed lookup stops the operation before anything is
        // sent; it does not fall back to a request without a token.
        QVERIFY(m_server->requests().isEmpty());
    }

    void storedHighlightTakesItsIdOrNone()
    {
        const auto highlight = storedHighlight();
        // Cleared first, so the id found afterwards can only have been filled in from the answer.
        highlight->highlightId.reset();
        m_server->enqueueJson(200, ApiAnswers::createdHighlight);
        // Compares shared pointers, so the very object passed in must come back, with its id
        // updated in place.
        QCOMPARE(syncWait(m_client->createHighlight(highlight)), highlight);
        QCOMPARE(highlight->highlightId, std::optional<QString>("h-9"));

        // A null id: stored, but it can never be deleted, and deleting it asks nothing.
        const auto withoutId = storedHighlight();
        m_server->enqueueJson(200, ApiAnswers::createdHighlightWithoutId);
        const auto stored = syncWait(m_client->createHighlight(withoutId));
        QVERIFY(stored && !stored->highlightId);
        QVERIFY(!syncWait(m_client->deleteHighlight(stored)));
        // The two requests are the two creations; the refused deletion added none.
        QCOMPARE(m_server->requests().size(), 2);
        QVERIFY(m_exceptions.isEmpty());
    }

    void deletedBookRecordsInitiatedThenSuccess()
    {
        m_server->enqueueJson(200, ApiAnswers::deletedBook);
        QCOMPARE(run("deleteBook"), QStringLiteral("true"));
        // "initiated" is recorded ahead of the result, so a deletion that never finishes would
        // still leave a trace.
        QCOMPARE(m_deleteEvents, QStringList({"initiated", "success"}));
        QVERIFY(m_exceptions.isEmpty());
    }
};

// Runs on QCoreApplication: the sockets and timers need an event loop, but no display is required.
QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_api_client.moc"
