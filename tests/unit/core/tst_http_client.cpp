// The one HTTP client every service uses: a peer that never answers ends in a clear
// error (the reply outlives its own finished() signal: run under memcheck), and no
// request, header or body follows a redirect to another origin.
#include "canned_server.h"
#include "core/http_client.h"
#include "sync_wait.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

class TestHttpClient : public QObject
{
    Q_OBJECT

private slots:
    void stalledRequestFailsWithAClearError()
    {
        QTcpServer silent; // accepts connections and never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        QList<QTcpSocket *> accepted;
        connect(&silent, &QTcpServer::newConnection, this, [&] { accepted.append(silent.nextPendingConnection()); });

        HttpClient http(300);
        const HttpResponse response = syncWait(
            http.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(silent.serverPort())))));
        QCOMPARE(response.status, 0);
        QVERIFY(!response.reachedServer());
        QCOMPARE(response.error, QNetworkReply::OperationCanceledError);
        QCOMPARE(response.errorString, QStringLiteral("No answer from 127.0.0.1 within 0.3 s"));
        QCOMPARE(accepted.size(), 1);
        // Let Qt finish with the reply; memcheck reports any use of a freed one.
        QTest::qWait(100);
    }

    void redirectsStayWithinTheOrigin_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("verb");
        QTest::newRow("302 GET with a token") << 302 << QByteArray("GET");
        QTest::newRow("307 POST with a password") << 307 << QByteArray("POST");
        QTest::newRow("308 POST") << 308 << QByteArray("POST");
    }
    void redirectsStayWithinTheOrigin()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, verb);
        CannedServer elsewhere;
        CannedServer endpoint;
        endpoint.enqueue({status, {}, {{"Location", elsewhere.url().toString().toUtf8() + "/collect"}}});

        HttpClient http(5000);
        QNetworkRequest request(endpoint.url());
        request.setRawHeader("Authorization", "secret-token");
        request.setRawHeader("X-Amz-Security-Token", "session-token");
        const QByteArray body = verb == "POST" ? QByteArray(R"({"Password":"Correct-Horse-9"})") : QByteArray();
        const HttpResponse response = syncWait(http.send(request, verb, body));

        QCOMPARE(endpoint.requestCount(), 1);
        QTest::qWait(50);
        QCOMPARE(elsewhere.requestCount(), 0);
        QVERIFY(!response.isSuccess());
    }

    void sameOriginRedirectIsFollowed()
    {
        CannedServer endpoint;
        endpoint.put("/moved", {307, {}, {{"Location", "/here"}}});
        endpoint.put("/here", {200, "arrived"});
        HttpClient http(5000);
        const HttpResponse response = syncWait(http.get(QNetworkRequest(endpoint.url().resolved(QUrl("/moved")))));
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, QByteArray("arrived"));
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
