/*
 * Connects the app's analytics to a test server and turns what that server logged into short
 * strings that tests can compare. sendAnalyticsTo() has to run after the fixture has started and
 * before the events of interest are sent; acceptedEvents() can then be called before and after an
 * action, and eventsSince() gives the difference.
 */
#include "analytics_hookup.h"

#include "core/clock.h"
#include "service/analytics/client.h"
#include "service/analytics_service.h"
#include "service/settings_service.h"

#include <QJsonDocument>
#include <algorithm>
#include <QJsonObject>

namespace {

// A coroutine without a co_await, since the factory has to return a task. It dereferences
// fixture->users, which exists only after start().
QCoro::Task<std::shared_ptr<AnalyticsSink>> clientFor(LibraryFixture *fixture)
{
    co_return std::shared_ptr<AnalyticsSink>(std::make_shared<AnalyticsClient>(
        SettingsService(fixture->preferences).pinpointDeviceToken(), AnalyticsIdentity::of(*fixture->users), DeviceInfo::current(),
        PinpointEndpoint{fixture->deployment.pinpointUrl, fixture->deployment.pinpointAppId}, fixture->http,
        Clock::system()));
}

} // namespace

void sendAnalyticsTo(LibraryFixture &fixture)
{
    // Keeps the fixture's address, not a copy, so the fixture must outlive every use of the
    // factory.
    AnalyticsService::setClientFactory([fixture = &fixture] { return clientFor(fixture); });
}

QStringList acceptedEvents(const LibraryFixture &fixture)
{
    // Sends run concurrently, so they may reach the server out of order: order them by the
    // time each event was made (its "Timestamp"), keeping arrival order for equal times.
    QList<std::pair<QString, QString>> stamped;
    for (const QByteArray &line : fixture.pinpointLines()) {
        const QJsonObject batch = QJsonDocument::fromJson(line).object().value("BatchItem").toObject();
        for (const QJsonValue &endpoint : batch) {
            for (const QJsonValue &event : endpoint["Events"].toObject()) {
                QStringList attributes;
                // QJsonObject iterates in key order, so the attributes come out the same way
                // whatever order they were sent in.
                const QJsonObject map = event["Attributes"].toObject();
                for (auto it = map.begin(); it != map.end(); ++it)
                    attributes.append(it.key() + QLatin1Char('=') + it.value().toString());
                stamped.append({event["Timestamp"].toString(),
                                event["EventType"].toString() + QLatin1Char('|') + attributes.join(',')});
            }
        }
    }
    std::stable_sort(stamped.begin(), stamped.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList events;
    for (const auto &entry : stamped)
        events.append(entry.second);
    return events;
}

QStringList eventsSince(const QStringList &before, QStringList after)
{
    // Removes one match per earlier event, so repeats still count: before {a} and after {a, a}
    // gives {a}.
    for (const QString &event : before)
        after.removeOne(event);
    return after;
}
