/*
 * Runs the library's GraphQL operations, one JSON POST for each. The public operations build
 * ordered variables and pass them to execute(), which adds the access token, checks that the
 * session is still the one it began in, and either returns the "data" object or throws an error
 * whose type says what went wrong. The operations then read records from that object and turn
 * errors into a failed listing, a WriteOutcome, an empty value or an exception. A session change
 * is kept apart throughout: it is never reported to analytics as a failure. The client has to be
 * owned by a std::shared_ptr, as its coroutines hold one to themselves.
 */
#include "client.h"

#include "signing/library_bucket.h"
#include "core/http_client.h"
#include "core/logging.h"
#include "core/ordered_json.h"
#include "core/session_generation.h"
#include "documents.h"
#include "models/json_read.h"
#include "service/analytics_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <algorithm>

namespace {

// Joins all errors into one line for logs and exceptions: a NotFound error with the message "no
// such id" followed by an error with neither field gives "NotFound: no such id; unnamed error".
QString errorsText(const QJsonArray &errors)
{
    QStringList parts;
    for (const QJsonValue &error : errors) {
        const QJsonObject object = error.toObject();
        QString part = object.value(QStringLiteral("message")).toString(QStringLiteral("unnamed error"));
        const QString type = object.value(QStringLiteral("errorType")).toString();
        if (!type.isEmpty())
            part = type + QStringLiteral(": ") + part;
        parts.append(part);
    }
    return parts.join(QStringLiteral("; "));
}

// A missing field, a null and a value of another kind all throw, so callers need no check of their
// own.
QJsonObject objectAt(const QJsonObject &data, const QString &field)
{
    const QJsonValue value = data.value(field);
    if (!value.isObject())
        throw ApiError(QStringLiteral("the answer has no object \"%1\"").arg(field).toStdString());
    return value.toObject();
}

// "field" -> "items", every item an object.
QList<QJsonObject> itemsAt(const QJsonObject &data, const QString &field)
{
    const QJsonValue items = objectAt(data, field).value(QStringLiteral("items"));
    if (!items.isArray())
        throw ApiError(QStringLiteral("the answer has no list \"%1.items\"").arg(field).toStdString());
    QList<QJsonObject> objects;
    for (const QJsonValue &item : items.toArray()) {
        // An item that is no object fails the whole listing, unlike an object with unreadable
        // fields, which readItems() skips.
        if (!item.isObject())
            throw ApiError(QStringLiteral("an item of \"%1.items\" is not an object").arg(field).toStdString());
        objects.append(item.toObject());
    }
    return objects;
}

// {"input": input}
OrderedJson inputVariables(const OrderedJson &input)
{
    OrderedJson variables = OrderedJson::object();
    variables.insert(QStringLiteral("input"), input);
    return variables;
}

} // namespace

// The tasks returned by AnalyticsService are dropped on purpose: a QCoro task starts at once and
// runs on without its handle, so API calls do not wait for analytics.
ApiAnalytics ApiAnalytics::toAnalyticsService()
{
    ApiAnalytics analytics;
    analytics.exception = [](const QString &message) { AnalyticsService::sendException(message); };
    // Any word other than "initiated" and "success" counts as a failure.
    analytics.deleteBook = [](const QString &result) {
        if (result == QLatin1String("initiated"))
            AnalyticsService::sendDeleteBookInitiatedEvent();
        else if (result == QLatin1String("success"))
            AnalyticsService::sendDeleteBookSuccessEvent();
        else
            AnalyticsService::sendDeleteBookFailureEvent();
    };
    return analytics;
}

void sortBooksByLastRead(QList<Book> &books)
{
    // Newest bookmark first, books without one last. With A unmarked, B marked at 10:00 and C at
    // 12:00 the order becomes C, B, A. Two unmarked books compare as equal, which a strict
    // ordering requires, and the stable sort keeps them in the order they came.
    std::stable_sort(books.begin(), books.end(), [](const Book &a, const Book &b) {
        if (!a.bookmark || !b.bookmark)
            return a.bookmark.has_value() && !b.bookmark.has_value();
        return a.bookmark->createdAt > b.bookmark->createdAt;
    });
}

KorvelApiClient::KorvelApiClient(QUrl endpoint, std::shared_ptr<HttpClient> http, AccessTokenSource accessToken,
                                 ApiAnalytics analytics, std::shared_ptr<const SessionGeneration> session)
    : m_endpoint(std::move(endpoint)), m_http(std::move(http)), m_accessToken(std::move(accessToken)),
      m_analytics(std::move(analytics)), m_session(std::move(session))
{
}

// Without a session object the number is a constant 0 and execute() skips its session checks.
quint64 KorvelApiClient::generation() const
{
    return m_session ? m_session->current() : 0;
}

// Unanswered means the server's decision is unknown, or the session ended first, so the write may
// be tried again; all other errors count as Refused. The test uses the dynamic type, so the
// exception has to be passed by reference, not as a sliced copy.
WriteOutcome KorvelApiClient::outcomeOf(const std::exception &error)
{
    const bool unanswered = dynamic_cast<const ApiUnanswered *>(&error) || dynamic_cast<const SessionChanged *>(&error);
    return unanswered ? WriteOutcome::Unanswered : WriteOutcome::Refused;
}

// Returns whether this was a real failure. Callers use that to decide on an analytics event, so
// that signing out during a request does not look like an error.
bool KorvelApiClient::reportFailure(const QString &message, const std::exception &error) const
{
    if (dynamic_cast<const SessionChanged *>(&error)) {
        qCDebug(lcApiClient).noquote() << message << "- dropped:" << error.what();
        return false;
    }
    qCCritical(lcApiClient).noquote() << message << "-" << error.what();
    return true;
}

QCoro::Task<QJsonObject> KorvelApiClient::execute(QString document, OrderedJson variables,
                                                  std::optional<quint64> generation)
{
    // Keeps the client alive across the awaits below, even if its last outside owner lets go
    // meanwhile.
    const auto self = shared_from_this();
    // Fixed before the first await. A caller whose work began earlier passes its own number, so
    // that a session change before this call is noticed as well.
    const quint64 began = generation.value_or(this->generation());
    const auto stillCurrent = [self, began] {
        if (self->m_session && !self->m_session->isCurrent(began))
            throw SessionChanged();
    };
    stillCurrent();
    std::optional<QString> token;
    try {
        token = co_await m_accessToken();
    } catch (const std::exception &e) {
        // Checked first, so that a lookup that failed because the session changed is reported as
        // SessionChanged and not as an unanswered request.
        stillCurrent();
        throw ApiUnanswered(std::string("the access token lookup failed: ") + e.what());
    }
    stillCurrent(); // never another user's token for this request

    QNetworkRequest request(m_endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Without a token the request still goes out, with no Authorization header.
    if (token)
        request.setRawHeader("Authorization", token->toUtf8());
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("query"), document);
    body.insert(QStringLiteral("operationName"), ApiDocuments::operationName(document));
    body.insert(QStringLiteral("variables"), std::move(variables));

    const HttpResponse response = co_await m_http->post(request, body.toJson());
    // An answer that arrives after the session changed is thrown away, even a successful one, so
    // one user's data never reaches the next.
    stillCurrent();
    if (!response.reachedServer())
        throw ApiUnanswered(("network error: " + response.errorString).toStdString());

    // A body that is not JSON gives an empty document, hence no errors and no data: with status
    // 200 it ends below as "the answer has no data".
    const QJsonDocument answer = QJsonDocument::fromJson(response.body);
    const QJsonArray errors = answer.object().value(QStringLiteral("errors")).toArray();
    const bool mayBeAnsweredLater = response.status >= 500 || response.status == 408 || response.status == 429;
    // Errors are examined before the status, as GraphQL may send them with HTTP 200. Such an
    // answer becomes an ApiRefusal carrying the first error's type, while the same errors with
    // HTTP 503 become ApiUnanswered. Data sent beside errors is not used.
    if (!errors.isEmpty()) {
        const std::string what = QStringLiteral("HTTP %1, %2").arg(response.status).arg(errorsText(errors)).toStdString();
        if (mayBeAnsweredLater)
            throw ApiUnanswered(what);
        throw ApiRefusal(what, errors.first().toObject().value(QStringLiteral("errorType")).toString());
    }
    if (mayBeAnsweredLater)
        throw ApiUnanswered(QStringLiteral("HTTP %1").arg(response.status).toStdString());
    if (!response.isSuccess())
        throw ApiError(QStringLiteral("HTTP %1").arg(response.status).toStdString());
    const QJsonValue data = answer.object().value(QStringLiteral("data"));
    if (!data.isObject())
        throw ApiError("the answer has no data");
    co_return data.toObject();
}

// Each item read on its own: one that cannot be read is logged and skipped.
template<typename T, typename Read>
QList<T> readItems(const QList<QJsonObject> &items, const char *what, Read read)
{
    QList<T> records;
    // The index is kept for the log line: it is the item's place in the server's answer, which
    // differs from its place in the result once something has been skipped.
    for (qsizetype i = 0; i < items.size(); ++i) {
        try {
            records.append(read(items.at(i)));
        } catch (const std::exception &e) {
            qCWarning(lcApiClient).noquote() << "Skipped" << what << i << "of the listing:" << e.what();
        }
    }
    return records;
}

QCoro::Task<Listing<Book>> KorvelApiClient::listBooks()
{
    const auto self = shared_from_this();
    const QString failure = QStringLiteral("Failed to list books");
    QList<Book> books;
    try {
        const QJsonObject data = co_await execute(ApiDocuments::listBooks, OrderedJson::object());
        books = readItems<Book>(itemsAt(data, QStringLiteral("listBooks")), "book", &Book::fromJson);
    } catch (const SessionChanged &e) {
        // Neither logged as critical nor sent to analytics, since the listing was only overtaken
        // by a session change.
        co_return Listing<Book>::failed(QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        reportFailure(failure, e);
        // Analytics receives the fixed text alone; the error's details go to the log and into the
        // returned listing.
        m_analytics.exception(failure);
        co_return Listing<Book>::failed(failure + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    sortBooksByLastRead(books);
    co_return Listing<Book>{books, {}};
}

QCoro::Task<Listing<std::shared_ptr<Highlight>>> KorvelApiClient::listHighlights()
{
    const auto self = shared_from_this();
    using Highlights = Listing<std::shared_ptr<Highlight>>;
    const QString failure = QStringLiteral("Failed to list highlights");
    QList<std::shared_ptr<Highlight>> highlights;
    try {
        OrderedJson variables = OrderedJson::object();
        variables.insert(QStringLiteral("limit"), QJsonValue(1000));
        const QJsonObject data = co_await execute(ApiDocuments::listHighlights, std::move(variables));
        // The highlights stay in the order of the answer; unlike the books they are not sorted
        // here.
        highlights = readItems<std::shared_ptr<Highlight>>(itemsAt(data, QStringLiteral("listHighlights")),
                                                           "highlight", &Highlight::fromJson);
    } catch (const SessionChanged &e) {
        co_return Highlights::failed(QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        reportFailure(failure, e);
        m_analytics.exception(failure);
        co_return Highlights::failed(failure + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    co_return Highlights{highlights, {}};
}

QCoro::Task<WriteOutcome> KorvelApiClient::createHighlight(std::shared_ptr<Highlight> highlight)
{
    // The id is written to the shared object before the first await and stays there if the send
    // fails, so the caller's next attempt with the same object carries the same clientId.
    const auto self = shared_from_this();
    const QString failure = QStringLiteral("Failed to create highlight");
    // The id goes with the create, so that sending it again after a lost answer stores nothing new.
    if (!highlight->highlightId)
        highlight->highlightId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    OrderedJson input = OrderedJson::object();
    input.insert(QStringLiteral("fileName"), highlight->fileName);
    input.insert(QStringLiteral("author"), highlight->author);
    input.insert(QStringLiteral("title"), highlight->title);
    input.insert(QStringLiteral("position"), highlight->position);
    input.insert(QStringLiteral("type"), LibraryEnums::memberName(highlight->type()));
    input.insert(QStringLiteral("text"), highlight->text);
    input.insert(QStringLiteral("clientId"), *highlight->highlightId);
    std::optional<QString> highlightId;
    try {
        const QJsonObject data = co_await execute(ApiDocuments::createHighlight, inputVariables(input));
        highlightId = JsonRead::optionalString(objectAt(data, QStringLiteral("createHighlight")), "CreateHighlight",
                                               QStringLiteral("highlightId"));
    } catch (const std::exception &e) {
        if (reportFailure(failure, e))
            m_analytics.exception(failure);
        co_return outcomeOf(e);
    }
    // The server's id replaces the local one if the answer has one; otherwise the id made here
    // stays.
    if (highlightId)
        highlight->highlightId = highlightId;
    co_return WriteOutcome::Done;
}

QCoro::Task<WriteOutcome> KorvelApiClient::deleteHighlight(std::shared_ptr<Highlight> highlight)
{
    const auto self = shared_from_this();
    // A highlight without an id cannot be named to the server, so no request is made.
    if (!highlight->highlightId)
        co_return WriteOutcome::Refused;
    const QString failure = QStringLiteral("Failed to delete highlight");
    OrderedJson input = OrderedJson::object();
    input.insert(QStringLiteral("highlightId"), *highlight->highlightId);
    try {
        co_await execute(ApiDocuments::deleteHighlight, inputVariables(input));
    } catch (const ApiRefusal &e) {
        // The goal is reached if the highlight no longer exists, so a delete repeated after a lost
        // answer ends as Done and not as a failure.
        if (e.errorType == QLatin1String("NotFound")) {
            qCInfo(lcApiClient) << "The highlight to delete was gone already";
            co_return WriteOutcome::Done;
        }
        if (reportFailure(failure, e))
            m_analytics.exception(failure);
        co_return WriteOutcome::Refused;
    } catch (const std::exception &e) {
        if (reportFailure(failure, e))
            m_analytics.exception(failure);
        co_return outcomeOf(e);
    }
    co_return WriteOutcome::Done;
}

QCoro::Task<std::optional<Bookmark>> KorvelApiClient::createBookmark(QString fileName, BookmarkType type,
                                                                      QString position)
{
    const auto self = shared_from_this();
    const QString failure = QStringLiteral("Failed to create bookmark");
    OrderedJson input = OrderedJson::object();
    input.insert(QStringLiteral("fileName"), fileName);
    input.insert(QStringLiteral("position"), position);
    input.insert(QStringLiteral("type"), LibraryEnums::memberName(type));
    std::optional<Bookmark> bookmark;
    try {
        const QJsonObject data = co_await execute(ApiDocuments::createBookmark, inputVariables(input));
        // Read inside the try block, so an answer without a readable bookmark is reported like a
        // failed request and gives nothing.
        bookmark = Bookmark::fromJson(objectAt(objectAt(data, QStringLiteral("createBookmark")), QStringLiteral("bookmark")));
    } catch (const std::exception &e) {
        if (reportFailure(failure, e))
            m_analytics.exception(failure);
        co_return std::nullopt;
    }
    co_return bookmark;
}

QCoro::Task<bool> KorvelApiClient::deleteBook(QString fileName)
{
    const auto self = shared_from_this();
    // Sent before the request, so a deletion overtaken by a session change leaves this event
    // without a closing one.
    m_analytics.deleteBook(QStringLiteral("initiated"));
    OrderedJson variables = OrderedJson::object();
    variables.insert(QStringLiteral("fileName"), fileName);
    bool deleted = true;
    bool reported = true;
    try {
        co_await execute(ApiDocuments::deleteBook, std::move(variables));
    } catch (const std::exception &e) {
        reported = reportFailure(QStringLiteral("Failed to delete book"), e);
        deleted = false;
    }
    // Success leaves both flags true and sends "success"; an HTTP 500 gives deleted false and
    // reported true, which sends "failure"; a session change sets both to false and sends nothing.
    if (reported)
        m_analytics.deleteBook(deleted ? QStringLiteral("success") : QStringLiteral("failure"));
    co_return deleted;
}

// `generation` lets a caller tie this request to the session in which its own work began; if that
// session is over, execute() throws before anything is sent.
QCoro::Task<Book> KorvelApiClient::createBook(QString fileName, QString key, std::optional<quint64> generation)
{
    const auto self = shared_from_this();
    OrderedJson location = OrderedJson::object();
    location.insert(QStringLiteral("bucket"), LibraryBucket::name);
    location.insert(QStringLiteral("key"), key);
    location.insert(QStringLiteral("region"), LibraryBucket::region);
    OrderedJson input = OrderedJson::object();
    input.insert(QStringLiteral("fileName"), fileName);
    input.insert(QStringLiteral("location"), location);
    std::optional<Book> book;
    std::string error;
    try {
        const QJsonObject data = co_await execute(ApiDocuments::createBook, inputVariables(input), generation);
        book = Book::fromJson(objectAt(data, QStringLiteral("createBook")));
    } catch (const SessionChanged &) {
        // Passed on with its type intact, so the caller can tell a changed session from a failed
        // creation. Other failures leave as an ApiError with the original text.
        throw;
    } catch (const std::exception &e) {
        reportFailure(QStringLiteral("Failed to upload book"), e);
        error = e.what();
    }
    if (!book)
        throw ApiError(error);
    co_return *book;
}
