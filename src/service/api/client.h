#pragma once

#include "models/book.h"
#include "models/highlight.h"
#include "service/identity_sources.h"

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

// A library API request that did not succeed: a GraphQL error, an HTTP or network
// error, a failed token lookup, or an answer of the wrong shape.
class ApiError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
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
// back as values (empty list, nothing, false), logged at error level with the
// operation's message and recorded as analytics exceptions; deleteBook records its own
// "delete_book" events instead. Always held by std::shared_ptr.
class KorvelApiClient : public std::enable_shared_from_this<KorvelApiClient>
{
public:
    KorvelApiClient(QUrl endpoint, std::shared_ptr<HttpClient> http, AccessTokenSource accessToken,
                    ApiAnalytics analytics);

    QCoro::Task<QList<Book>> listBooks();
    QCoro::Task<QList<std::shared_ptr<Highlight>>> listHighlights();
    // The same record with its highlightId set from the answer (absent when null), or nullptr.
    QCoro::Task<std::shared_ptr<Highlight>> createHighlight(std::shared_ptr<Highlight> highlight);
    // False without a request when the highlight has no id.
    QCoro::Task<bool> deleteHighlight(std::shared_ptr<Highlight> highlight);
    QCoro::Task<std::optional<Bookmark>> createBookmark(QString fileName, BookmarkType type, QString position);
    QCoro::Task<bool> deleteBook(QString fileName);
    // Registers an uploaded object. Throws ApiError (after logging) when the API refuses.
    QCoro::Task<Book> createBook(QString fileName, QString key);

private:
    // The "data" object of a successful answer; throws ApiError otherwise.
    QCoro::Task<QJsonObject> execute(QString document, OrderedJson variables);
    void reportFailure(const QString &message, const std::exception &error) const;

    QUrl m_endpoint;
    std::shared_ptr<HttpClient> m_http;
    AccessTokenSource m_accessToken;
    ApiAnalytics m_analytics;
};
