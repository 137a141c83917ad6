#pragma once

#include "models/book.h"
#include "models/highlight.h"
#include "service/identity_sources.h"
#include "service/library_service.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class HttpClient;
class OrderedJson;
class SessionGeneration;

// A library API request that did not succeed: a GraphQL error, an HTTP or network
// error, a failed token lookup, or an answer of the wrong shape.
class ApiError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The server answered the request with an error of its own (a GraphQL error).
class ApiRefusal : public ApiError
{
public:
    ApiRefusal(const std::string &what, QString errorType) : ApiError(what), errorType(std::move(errorType)) {}
    QString errorType; // of the first error, as the server named it ("NotFound")
};

// No answer came that says what became of the request: no network, no token for want of
// one, or a server error (HTTP 5xx, 408, 429). The same request can be sent again.
class ApiUnanswered : public ApiError
{
public:
    using ApiError::ApiError;
};

// The user signed out or another signed in while the request was on its way: its answer
// belongs to nobody now.
class SessionChanged : public ApiError
{
public:
    SessionChanged() : ApiError("the session changed") {}
};

// Where the client reports its failures for usage analytics.
struct ApiAnalytics
{
    std::function<void(const QString &message)> exception;
    // "initiated", "success" or "failure" of a book deletion.
    std::function<void(const QString &result)> deleteBook;

    // Reports through AnalyticsService, without waiting.
    static ApiAnalytics toAnalyticsService();
};

// Books with a bookmark first, the most recently bookmarked first; the rest after them.
void sortBooksByLastRead(QList<Book> &books);

// The library API: GraphQL over HTTP POST with the session's access token as
// "Authorization" (no scheme word; no header at all without a session). Failures come
// back as values (a failed listing, nothing, false), logged at error level with the
// operation's message and recorded as analytics exceptions; deleteBook records its own
// "delete_book" events instead. A listed item that cannot be read is skipped (logged),
// the rest listed. Every request belongs to the session it began in: when the session
// changes before the token is read or the answer arrives, the request fails ("the
// session changed") and is neither sent with the new user's token nor reported.
// Always held by std::shared_ptr.
class KorvelApiClient : public std::enable_shared_from_this<KorvelApiClient>
{
public:
    // Without a session generation, requests are not bound to one (tests of one class).
    KorvelApiClient(QUrl endpoint, std::shared_ptr<HttpClient> http, AccessTokenSource accessToken,
                    ApiAnalytics analytics, std::shared_ptr<const SessionGeneration> session = {});

    QCoro::Task<Listing<Book>> listBooks();
    QCoro::Task<Listing<std::shared_ptr<Highlight>>> listHighlights();
    // Sends the highlight with its id (a new one when it has none) as the client's id, so
    // that a create sent again after a lost answer stores nothing new.
    QCoro::Task<WriteOutcome> createHighlight(std::shared_ptr<Highlight> highlight);
    // Done also when the server has no such highlight (removed already); Refused without
    // a request when the highlight has no id.
    QCoro::Task<WriteOutcome> deleteHighlight(std::shared_ptr<Highlight> highlight);
    QCoro::Task<std::optional<Bookmark>> createBookmark(QString fileName, BookmarkType type, QString position);
    QCoro::Task<bool> deleteBook(QString fileName);
    // Registers an uploaded object for the session the upload began in (`generation`):
    // never under another. Throws ApiError (after logging) when the API refuses.
    QCoro::Task<Book> createBook(QString fileName, QString key, std::optional<quint64> generation = std::nullopt);

    // The current session's number (0 without a session generation).
    quint64 generation() const;
    // What the requests are bound to; null when they are not.
    std::shared_ptr<const SessionGeneration> session() const { return m_session; }

private:
    // The "data" object of a successful answer; throws ApiError otherwise, and
    // SessionChanged when the session is no longer `generation` (the current one when
    // not given).
    QCoro::Task<QJsonObject> execute(QString document, OrderedJson variables,
                                     std::optional<quint64> generation = std::nullopt);
    // Logs a failure; false (logged only for debugging) for a request dropped because the
    // session changed, which is not reported anywhere else either.
    bool reportFailure(const QString &message, const std::exception &error) const;
    // Unanswered when no answer came that says what became of the request (or the session
    // changed meanwhile, which drops it anyway); Refused when the server answered otherwise.
    static WriteOutcome outcomeOf(const std::exception &error);

    QUrl m_endpoint;
    std::shared_ptr<HttpClient> m_http;
    AccessTokenSource m_accessToken;
    ApiAnalytics m_analytics;
    std::shared_ptr<const SessionGeneration> m_session;
};
