/*
 * Stands in for the real analytics client and turns each event into one line of text that a test
 * can look up. Screen views and exceptions are rewritten as plain events, so sendEvent() is the
 * one place that writes to the list. The list belongs to a single shared instance, which the
 * static methods read and clear.
 */
#pragma once

#include "service/analytics/client.h"
#include "service/analytics_service.h"

#include <QCoroTimer>
#include <QStringList>
#include <memory>

// Catches what the analytics catalogue hands over, as "type|name=value,...": install it
// once per test process, before the first event (AnalyticsService keeps its first client).
//
//     RecordingAnalytics::install();
//     ... QTRY_VERIFY(RecordingAnalytics::sent().contains("login|result=failure"));
class RecordingAnalytics : public AnalyticsSink
{
public:
    static bool install()
    {
        // The factory hands out the same instance that sent() reads, so nothing is lost between
        // the two.
        return AnalyticsService::setClientFactory([]() -> QCoro::Task<std::shared_ptr<AnalyticsSink>> {
            co_return std::shared_ptr<AnalyticsSink>(instance());
        });
    }
    static std::shared_ptr<RecordingAnalytics> instance()
    {
        static const auto sink = std::make_shared<RecordingAnalytics>();
        return sink;
    }
    static QStringList &sent() { return instance()->m_sent; }
    static void clear() { instance()->m_sent.clear(); }

    QCoro::Task<> sendEvent(QString eventType, AnalyticsAttributes attributes, bool) override
    {
        QStringList pairs;
        for (const auto &[name, value] : attributes)
            pairs.append(name + QLatin1Char('=') + value);
        // Without attributes the bar still stands: "login|". Several are joined in the order the
        // container gives them.
        m_sent.append(eventType + QLatin1Char('|') + pairs.join(QLatin1Char(',')));
        co_return;
    }
    QCoro::Task<> sendScreenView(QString screenName) override
    {
        // The library screen is recorded as "screen_view|screen_name=library".
        return sendEvent(QStringLiteral("screen_view"), {{QStringLiteral("screen_name"), screenName}}, false);
    }
    QCoro::Task<> sendException(QString message) override
    {
        return sendEvent(QStringLiteral("exception"), {{QStringLiteral("error_message"), message}}, false);
    }

private:
    QStringList m_sent;
};
