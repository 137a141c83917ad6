// The library API client against a canned GraphQL peer: what it sends for each document,
// the listing order, and how every kind of failure becomes a logged, recorded value.
#include "api_answers.h"
#include "canned_server.h"

#include "core/clock.h"
#include "core/http_client.h"
#include "core/session_generation.h"
#include "service/api/client.h"
#include "service/api/documents.h"

#include "sync_wait.h"
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <QUuid>

namespace {

// Wraps ready JSON texts as a listing: listAnswer("listBooks", {}) gives
// {"data":{"listBooks":{"items":[]}}}. The items are joined as they are, so each must be valid
// JSON by itself.
QByteArray listAnswer(const char *field, const QList<const char *> &items)
{
    QByteArrayList texts;
    for (const char *item : items)
        texts.append(item);
    return QByteArray("{\"data\":{\"") + field + "\":{\"items\":[" + texts.join(',') + "]}}}";
}

QCoro::Task<std::optional<QString>> tokenOf(std::optional<QString> token)
{
    co_return token;
}

QCoro::Task<std::optional<QString>> failingTokenLookup()
{
    throw std::runtime_error("no session stored for this user");
    // Not reached, but its keyword makes this function a coroutine. Without it the throw would
    // leave the call itself instead of being kept in the task until it is awaited.
    co_return std::nullopt;
}

// A token lookup during which the user signs out and another signs in.
QCoro::Task<std::optional<QString>> tokenOfTheNextUser(std::shared_ptr<SessionGeneration> session)
{
    // The generation moves on before the token is given, so by the time the client sees the token
    // its request belongs to an earlier session.
    session->advance();
    co_return QStringLiteral("eyJ.next.user");
}

// Callers deal with Done first, since its text depends on the operation; this covers the other two
// outcomes.
QString outcomeName(WriteOutcome outcome)
{
    return outcome == WriteOutcome::Refused ? QStringLiteral("refused") : QStringLiteral("unanswered");
}

// Parses a new object on each call, so a test may change or reset the id of one without touching
// another.
std::shared_ptr<Highlight> storedHighlight()
{
    return Highlight::fromJson(QJsonDocument::fromJson(ApiAnswers::highlight).object());
}

} // namespace

// Fixture that stands for the client's surroundings: the canned server, the token lookup, the
// session and the analytics callbacks. Tests set the members, call an operation, and then read
// what the server received and what the callbacks recorded.
class TestApiClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<CannedServer> m_server;
    std::shared_ptr<KorvelApiClient> m_client;
    std::optional<QString> m_token;
    // Makes the lookup throw, which is different from an empty m_token, where the lookup succeeds
    // and says that nobody is signed in.
    bool m_tokenFails = false;
    // Shared with the client, so advance() in a test is a change of user as the client sees it.
    std::shared_ptr<SessionGeneration> m_session;
    bool m_sessionChangesDuringLookup = false;
    // Messages the client reported as exceptions. Deletions of a book are reported through
    // m_deleteEvents instead.
    QStringList m_exceptions;
    QStringList m_deleteEvents;

    // Builds a client for any endpoint, so a test can point one at a dead port. The callbacks
    // capture this and read the members when called, so the token and both switches may be changed
    // after the client is made.
    std::shared_ptr<KorvelApiClient> clientAt(const QUrl &endpoint)
    {
        ApiAnalytics analytics;
        analytics.exception = [this](const QString &message) { m_exceptions.append(message); };
        analytics.deleteBook = [this](const QString &result) { m_deleteEvents.append(result); };
        return std::make_shared<KorvelApiClient>(
            endpoint, std::make_shared<HttpClient>(5000),
            [this] {
                // Checked first, so a session change takes precedence over a failing lookup and
                // over m_token.
                if (m_sessionChangesDuringLookup)
                    return tokenOfTheNextUser(m_session);
                return m_tokenFails ? failingTokenLookup() : tokenOf(m_token);
            },
            analytics, m_session);
    }

    // What an operation gave back, as text.
    QString run(const QString &operation)
    {
        if (operation == QLatin1String("listBooks")) {
            const Listing<Book> listing = syncWait(m_client->listBooks());
            // A listing that failed shows its own failure text, which keeps it apart from an empty
            // one: the latter gives just "books:".
            if (!listing.ok())
                return QStringLiteral("no books: ") + listing.failure;
            QStringList names;
            for (const Book &book : listing.items)
                names.append(book.fileName);
            return QStringLiteral("books:") + names.join(',');
        }
        if (operation == QLatin1String("listHighlights")) {
            const auto listing = syncWait(m_client->listHighlights());
            if (!listing.ok())
                return QStringLiteral("no highlights: ") + listing.failure;
            return QStringLiteral("highlights:%1").arg(listing.items.size());
        }
        if (operation == QLatin1String("createHighlight")) {
            // Held in a variable because the client writes the id from the answer into this
            // object, and the text is built from it afterwards.
            const auto highlight = storedHighlight();
            const WriteOutcome outcome = syncWait(m_client->createHighlight(highlight));
            return outcome == WriteOutcome::Done ? QStringLiteral("id:") + highlight->highlightId.value_or(QStringLiteral("none"))
                                                 : outcomeName(outcome);
        }
        if (operation == QLatin1String("deleteHighlight")) {
            const WriteOutcome outcome = syncWait(m_client->deleteHighlight(storedHighlight()));
            return outcome == WriteOutcome::Done ? QStringLiteral("true") : outcomeName(outcome);
        }
        if (operation == QLatin1String("createBookmark")) {
            const auto bookmark = syncWait(m_client->createBookmark("b.pdf", BookmarkType::PAGE_NUMBER, "12"));
            return bookmark ? QStringLiteral("bookmark:") + bookmark->position : QStringLiteral("nothing");
        }
        if (operation == QLatin1String("deleteBook"))
            return syncWait(m_client->deleteBook("a.epub")) ? QStringLiteral("true") : QStringLiteral("false");
        // Matches none of the expected outcomes, so a misspelt operation in a data row fails
        // instead of passing unnoticed.
        return QStringLiteral("unknown operation");
    }

private slots:
    void init()
    {
        m_server = std::make_unique<CannedServer>();
        // Made before clientAt below, which hands this pointer to the client. A session replaced
        // later would not be the one the client watches.
        m_session = std::make_shared<SessionGeneration>();
        m_sessionChangesDuringLookup = false;
        m_client = clientAt(m_server->url().resolved(QUrl("/graphql")));
        m_token = QStringLiteral("eyJ.access.token");
        m_tokenFails = false;
        m_exceptions.clear();
        m_deleteEvents.clear();
    }

    void documentsAreSentWithTheirVariables_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("operationName");
        QTest::addColumn<QByteArray>("variables");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("outcome");
        // The variables column holds the exact bytes expected, so the order of members inside it
        // counts as well.
        QTest::newRow("ListBooks") << "listBooks" << ApiDocuments::listBooks << "ListBooks" << QByteArray("{}")
                                   << listAnswer("listBooks", {ApiAnswers::bookB}) << "books:b.pdf";
        // The limit goes along as a variable although the caller of listHighlights gave none.
        QTest::newRow("ListHighlights") << "listHighlights" << ApiDocuments::listHighlights << "ListHighlights"
                                        << QByteArray("{\"limit\":1000}")
                                        << listAnswer("listHighlights", {ApiAnswers::highlight}) << "highlights:1";
        // Sent with the client's own id h-1 and answered with h-9: the outcome shows that the
        // server's id is the one kept.
        QTest::newRow("CreateHighlight")
            << "createHighlight" << ApiDocuments::createHighlight << "CreateHighlight"
            << QByteArray("{\"input\":{\"fileName\":\"a.epub\",\"author\":\"Ann\",\"title\":\"A\",\"position\":"
                          "\"epubcfi(/6/2!/4/2,/1:0,/1:9)\",\"type\":\"CFI\",\"text\":\"Call me I\",\"clientId\":\"h-1\"}}")
            << QByteArray(ApiAnswers::createdHighlight) << "id:h-9";
        QTest::newRow("DeleteHighlight") << "deleteHighlight" << ApiDocuments::deleteHighlight << "DeleteHighlight"
                                         << QByteArray("{\"input\":{\"highlightId\":\"h-1\"}}")
                                         << QByteArray(ApiAnswers::deletedHighlight) << "true";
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
        m_server->enqueueJson(200, answer);
        QTEST(run(operation), "outcome");

        QCOMPARE(m_server->requests().size(), 1);
        const CannedServer::Request &request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/graphql"));
        // The token stands alone in the header, with no scheme word in front of it.
        QCOMPARE(request.header("Authorization"), QByteArray("eyJ.access.token"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body.value("query").toString(), document);
        // The document goes out exactly as it is stored, including its leading two spaces and the
        // final line feed; trimming it would change the query that is sent.
        QVERIFY(document.startsWith(QLatin1String("  ")) && document.endsWith(QLatin1Char('\n')));
        QCOMPARE(ApiDocuments::operationName(document), operationName);
        // Member order matters to nobody but is fixed: query, operationName, variables.
        QVERIFY2(request.body.startsWith("{\"query\":"), request.body.left(40).constData());
        // Only the end is compared as bytes, as the query before it is escaped in JSON and was
        // already compared after parsing.
        QVERIFY2(request.body.endsWith(",\"operationName\":\"" + operationName.toUtf8() + "\",\"variables\":" +
                                       variables + "}"),
                 request.body.constData());
        // A successful operation reports nothing.
        QVERIFY(m_exceptions.isEmpty());
    }

    void createBookSendsTheObjectLocation()
    {
        m_server->enqueueJson(200, ApiAnswers::createdBook);
        // Unlike the other calls here, createBook returns a plain Book, so it has no value to
        // express failure with and throws instead.
        const Book book = syncWait(m_client->createBook("My Book.epub", "v1/u/My_Book.epub"));
        QCOMPARE(book.fileName, QStringLiteral("My Book.epub"));
        QCOMPARE(book.bookFileKey, QStringLiteral("v1/u/My_Book.epub"));
        // The key passed as the second argument travels inside location together with bucket and
        // region, while fileName keeps its space.
        QVERIFY(m_server->requests().first().body.endsWith(
            "\"operationName\":\"CreateBook\",\"variables\":{\"input\":{\"fileName\":\"My Book.epub\",\"location\":"
            "{\"bucket\":\"korvel-library\",\"key\":\"v1/u/My_Book.epub\",\"region\":\"eu-west-2\"}}}}"));

        m_server->enqueueJson(200, ApiAnswers::graphqlError);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Failed to upload book - .*Unauthorized"));
        // The failure is logged like those of the other operations, but then reaches the caller as
        // an ApiError.
        QVERIFY_THROWS_EXCEPTION(ApiError, syncWait(m_client->createBook("x.epub", "v1/u/x.epub")));
    }

    void booksWithRecentBookmarksComeFirst_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("order"); // "*" : the rest, in any order
        // A leading "*" means that nothing about the order is fixed; the names after it are
        // written in sorted order for the comparison.
        QTest::newRow("no bookmarks") << listAnswer("listBooks", {ApiAnswers::bookB, ApiAnswers::bookE})
                                      << QStringList{"*", "b.pdf", "e.epub"};
        // The three books with bookmarks must come as c, d, a whatever their place in the answer;
        // b and e have none and follow in either order.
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
        // Drops the six characters of "books:". SkipEmptyParts turns the empty text of an empty
        // library into no names instead of one empty name.
        const QStringList names = run("listBooks").mid(6).split(',', Qt::SkipEmptyParts);
        // The number of leading names whose order counts: 3 for c, d, a, "*", b, e, and the whole
        // list when there is no "*".
        const qsizetype fixed = order.indexOf("*") < 0 ? order.size() : order.indexOf("*");
        QCOMPARE(names.mid(0, fixed), order.mid(0, fixed));
        // Names beyond the fixed part are sorted, so only their presence is tested.
        QStringList rest = names.mid(fixed);
        rest.sort();
        // Skips the "*" itself. Where there is none, mid() starts past the end and gives an empty
        // list, so no further names may be left over.
        QCOMPARE(rest, order.mid(fixed + 1));
    }

    void failuresBecomeLoggedRecordedValues_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("message");
        QTest::newRow("list books: GraphQL error")
            << "listBooks" << 200 << QByteArray(ApiAnswers::graphqlError)
            << "no books: Failed to list books: HTTP 200, Unauthorized: Not Authorized to access listBooks on type Query"
            << "Failed to list books";
        // With an empty body the text stops at the status; rows whose answer carries an error add
        // its type and message.
        QTest::newRow("list books: HTTP 500") << "listBooks" << 500 << QByteArray()
                                              << "no books: Failed to list books: HTTP 500" << "Failed to list books";
        // A 200 that lacks the list is a failure, so it cannot be mistaken for an empty library.
        QTest::newRow("list books: no items")
            << "listBooks" << 200 << QByteArray(ApiAnswers::listBooksWithoutItems)
            << "no books: Failed to list books: the answer has no list \"listBooks.items\"" << "Failed to list books";
        QTest::newRow("list highlights: 401")
            << "listHighlights" << 401 << QByteArray(ApiAnswers::unauthorized)
            << "no highlights: Failed to list highlights: HTTP 401, UnauthorizedException: Valid authorization header "
               "not provided."
            << "Failed to list highlights";
        // Refused means that the server answered and did not carry out the write: errors under a
        // 200, or a null result as in the next row.
        QTest::newRow("create highlight: GraphQL error") << "createHighlight" << 200 << QByteArray(ApiAnswers::graphqlError)
                                                         << "refused" << "Failed to create highlight";
        QTest::newRow("create highlight: null") << "createHighlight" << 200 << QByteArray(ApiAnswers::createHighlightNull)
                                                << "refused" << "Failed to create highlight";
        QTest::newRow("create highlight: HTTP 503") << "createHighlight" << 503 << QByteArray()
                                                    << "unanswered" << "Failed to create highlight";
        // The same error body as in the refused row, but under a 500. The status decides: a server
        // failure leaves the write unanswered even when the body lists errors.
        QTest::newRow("create highlight: HTTP 500 with errors") << "createHighlight" << 500 << QByteArray(ApiAnswers::graphqlError)
                                                                << "unanswered" << "Failed to create highlight";
        QTest::newRow("delete highlight: GraphQL error") << "deleteHighlight" << 200 << QByteArray(ApiAnswers::graphqlError)
                                                         << "refused" << "Failed to delete highlight";
        QTest::newRow("create bookmark: no data") << "createBookmark" << 200 << QByteArray(ApiAnswers::dataNull)
                                                  << "nothing" << "Failed to create bookmark";
        // The data member is present here and only the bookmark in it is null; the result is the
        // same as without any data.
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
        // Anchored at the start, so the logged line has to begin with the same message that is
        // recorded below.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^" + message + " - "));
        QTEST(run(operation), "outcome");
        if (operation == QLatin1String("deleteBook")) {
            // A failed deletion is told by its own pair of events, so reporting an exception too
            // would count it twice.
            QVERIFY(m_exceptions.isEmpty());
            QCOMPARE(m_deleteEvents, QStringList({"initiated", "failure"}));
        } else {
            // The whole list is compared, so one failure must give exactly one report.
            QCOMPARE(m_exceptions, QStringList{message});
        }
    }

    // One item that cannot be read costs only that item: the rest is listed.
    void unreadableItemsAreSkipped_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("a book without its file")
            << "listBooks" << listAnswer("listBooks", {ApiAnswers::bookB, ApiAnswers::bookWithoutFile, ApiAnswers::bookE})
            << "books:b.pdf,e.epub";
        QTest::newRow("a highlight of an unknown type")
            << "listHighlights"
            << listAnswer("listHighlights", {ApiAnswers::highlight, ApiAnswers::highlightOfUnknownType})
            << "highlights:1";
    }
    void unreadableItemsAreSkipped()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, answer);
        m_server->enqueueJson(200, answer);
        // The index counts from zero and the unreadable item is second in both rows, hence 1. The
        // word before it varies with the kind of item.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Skipped \\w+ 1 of the listing: "));
        QTEST(run(operation), "outcome");
        // A skipped item gives a warning only; the listing itself counts as successful.
        QVERIFY(m_exceptions.isEmpty());
    }

    // A request belongs to the session it began in: when the user changes while the token
    // is looked up, nothing is sent with the next user's token; an answer that arrives
    // after the change is dropped. Neither is a failure worth reporting.
    void requestsNeverCrossSessions_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("outcome");
        // The listing says that the session changed, without the "Failed to list books" that a
        // real failure puts in front.
        QTest::newRow("list books") << "listBooks" << "no books: the session changed";
        QTest::newRow("list highlights") << "listHighlights" << "no highlights: the session changed";
        // Nothing was sent, so the write counts as unanswered and not as refused.
        QTest::newRow("create highlight") << "createHighlight" << "unanswered";
        QTest::newRow("bookmark") << "createBookmark" << "nothing";
        QTest::newRow("delete book") << "deleteBook" << "false";
    }
    void requestsNeverCrossSessions()
    {
        QFETCH(QString, operation);
        // The session advances inside the token lookup, after the operation has begun. No answer
        // is queued, because no request may arrive.
        m_sessionChangesDuringLookup = true;
        QTEST(run(operation), "outcome");
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(m_exceptions.isEmpty());
        QVERIFY(m_deleteEvents.size() <= 1); // "initiated" at most, never an outcome

        // The answer of a request sent in time arrives after the change.
        m_sessionChangesDuringLookup = false;
        // Keeps the answer back until release(), which opens a gap between the arrival of the
        // request and its answer.
        m_server->hold();
        // A perfectly good answer, so an empty result below can only come from the change of
        // session.
        m_server->enqueueJson(200, ApiAnswers::createdBookmark);
        auto late = m_client->createBookmark("b.pdf", BookmarkType::PAGE_NUMBER, "12");
        // Waits until the request has reached the server. Advancing the session earlier could stop
        // it from being sent at all, which is the case tested above.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 1, 5000);
        m_session->advance();
        m_server->release();
        // The bookmark was created on the server, but its answer belongs to the earlier session,
        // so the caller gets nothing and no exception is recorded.
        QVERIFY(!syncWait(std::move(late)).has_value());
        QVERIFY(m_exceptions.isEmpty());
    }

    void createBookIsBoundToTheUploadersSession()
    {
        // Read before the advance: the caller passes the generation its upload began in. Without
        // that argument the client could only go by the session at the time of the call, which is
        // already the next one.
        const quint64 uploader = m_session->current();
        m_session->advance(); // signed out while the file was on its way
        // The mismatch is thrown as SessionChanged, not as ApiError, and is noticed before
        // anything is sent.
        QVERIFY_THROWS_EXCEPTION(SessionChanged, syncWait(m_client->createBook("x.epub", "v1/a/x.epub", uploader)));
        QVERIFY(m_server->requests().isEmpty());
    }

    void withoutSessionNoAuthorizationIsSent()
    {
        // Having no token is no reason to hold the request back: it goes out without the header,
        // and the 401 then takes the usual path of a failed listing.
        m_token.reset();
        m_server->enqueueJson(401, ApiAnswers::unauthorized);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Failed to list books - HTTP 401"));
        QCOMPARE(run("listBooks"), QStringLiteral("no books: Failed to list books: HTTP 401, UnauthorizedException: "
                                                  "Valid authorization header not provided."));
        QCOMPARE(m_server->requests().size(), 1);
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
            // Listening and closing again gives a port number that was free a moment ago and where
            // nobody answers, so the connection fails without relying on a fixed port.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            m_client = clientAt(QUrl(QStringLiteral("http://127.0.0.1:%1/graphql").arg(port)));
        }
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Failed to create bookmark - "));
        // Both rows end alike: an exception from the token lookup becomes the same logged and
        // recorded value as a failed connection.
        QCOMPARE(run("createBookmark"), QStringLiteral("nothing"));
        QCOMPARE(m_exceptions, QStringList{"Failed to create bookmark"});
        // A highlight write may be sent again: it says it was not answered.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Failed to delete highlight - "));
        QCOMPARE(run("deleteHighlight"), QStringLiteral("unanswered"));
        // Holds for both rows: in one the client points at the dead port, in the other the lookup
        // fails before the request is made.
        QVERIFY(m_server->requests().isEmpty());
    }

    // The highlight's id goes with the create as the client's id: the answer's id is taken,
    // a null one leaves the client's, and a removal of one the server no longer has is done.
    void highlightIdsAndRemovalsOfWhatIsGone()
    {
        const auto highlight = storedHighlight();
        // Without an id the client has to make one itself; the answer then replaces it with h-9.
        highlight->highlightId.reset();
        m_server->enqueueJson(200, ApiAnswers::createdHighlight);
        QCOMPARE(syncWait(m_client->createHighlight(highlight)), WriteOutcome::Done);
        QCOMPARE(highlight->highlightId, std::optional<QString>("h-9"));
        const QJsonObject sent = QJsonDocument::fromJson(m_server->requests().last().body).object();
        const QString clientId = sent["variables"]["input"]["clientId"].toString();
        // fromString gives a null QUuid for text that is not one, so this checks both that an id
        // was sent and that it has the right form.
        QVERIFY(!QUuid::fromString(clientId).isNull()); // made before it was sent

        const auto keepsItsOwn = storedHighlight();
        m_server->enqueueJson(200, ApiAnswers::createdHighlightWithoutId);
        QCOMPARE(syncWait(m_client->createHighlight(keepsItsOwn)), WriteOutcome::Done);
        // The answer has no id to offer, so the h-1 that was sent stays; clearing it would leave
        // the highlight with nothing to be deleted by.
        QCOMPARE(keepsItsOwn->highlightId, std::optional<QString>("h-1"));

        m_server->enqueueJson(200, ApiAnswers::highlightNotFound);
        // The wanted state is already reached, so neither a refusal nor an exception is reported,
        // although the server answered that it found nothing.
        QCOMPARE(syncWait(m_client->deleteHighlight(keepsItsOwn)), WriteOutcome::Done);
        QCOMPARE(m_server->requests().size(), 3);
        QVERIFY(m_exceptions.isEmpty());
    }

    void deletedBookRecordsInitiatedThenSuccess()
    {
        m_server->enqueueJson(200, ApiAnswers::deletedBook);
        QCOMPARE(run("deleteBook"), QStringLiteral("true"));
        // "initiated" is recorded before the outcome is known, and the outcome follows as a second
        // event; a failed deletion ends in "failure" in the same place.
        QCOMPARE(m_deleteEvents, QStringList({"initiated", "success"}));
        QVERIFY(m_exceptions.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_api_client.moc"
