// The one HTTP client every service uses: a peer that never answers ends in a clear
// error (the reply outlives its own finished() signal: run under memcheck), and no
// request, header or body follows a redirect to another origin.
#include "canned_server.h"
#include "core/http_client.h"
#include "core/network_factory.h"
#include "sync_wait.h"

#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// The cases talk to servers they start themselves on this machine. Where a request must not be
// sent, the proof is the request count of a server that would have answered it.
class TestHttpClient : public QObject
{
    Q_OBJECT

private slots:
    void stalledRequestFailsWithAClearError()
    {
        QTcpServer silent; // accepts connections and never answers
        // Port 0 lets the system pick a free port, so tests running side by side do not collide.
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        QList<QTcpSocket *> accepted;
        // Taking the connections shows that the client did get through and that the silence came
        // afterwards. The count of one checked below also rules out a second attempt.
        connect(&silent, &QTcpServer::newConnection, this, [&] { accepted.append(silent.nextPendingConnection()); });

        // The limit is in milliseconds: 300 here appears as "0.3 s" in the error text.
        HttpClient http(300);
        const HttpResponse response = syncWait(
            http.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(silent.serverPort())))));
        // Status 0 means that no HTTP status line arrived. OperationCanceledError is what Qt
        // reports for an aborted reply, so the caller needs the text to learn that time ran out.
        QCOMPARE(response.status, 0);
        QVERIFY(!response.reachedServer());
        QCOMPARE(response.error, QNetworkReply::OperationCanceledError);
        QCOMPARE(response.errorString, QStringLiteral("No answer from 127.0.0.1 within 0.3 s"));
        QCOMPARE(accepted.size(), 1);
        // Let Qt finish with the reply; memcheck reports any use of a freed one.
        QTest::qWait(100);
    }

    // 307 and 308 tell a client to repeat the same method and body at the new address, so
    // following them would hand over the password; the GET row covers the headers.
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
        // Both servers are on the same host and differ in port, which is enough to make them two
        // origins.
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
        // A request sent by mistake would need a moment to arrive; counting at once could miss it.
        QTest::qWait(50);
        QCOMPARE(elsewhere.requestCount(), 0);
        // The unfollowed redirect is handed back as a failure, so a caller cannot take its empty
        // body for an answer.
        QVERIFY(!response.isSuccess());
    }

    void sameOriginRedirectIsFollowed()
    {
        CannedServer endpoint;
        // The relative Location is resolved against the address of the request and so keeps
        // scheme, host and port.
        endpoint.put("/moved", {307, {}, {{"Location", "/here"}}});
        endpoint.put("/here", {200, "arrived"});
        HttpClient http(5000);
        const HttpResponse response = syncWait(http.get(QNetworkRequest(endpoint.url().resolved(QUrl("/moved")))));
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, QByteArray("arrived"));
    }

    // The QML engine's manager reads local resources only: a picture or page a text names
    // on any host is refused before a connection is made, and each host is logged once.
    void qmlEngineReadsLocalResourcesOnly_data()
    {
        QTest::addColumn<QString>("path"); // on the canned server; empty: a local file
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("served");
        QTest::newRow("http picture") << "/pixel.png" << "http" << false;
        QTest::newRow("https picture") << "/pixel.png" << "https" << false;
        QTest::newRow("ftp") << "/pixel.png" << "ftp" << false;
        QTest::newRow("local file") << "" << "file" << true;
        QTest::newRow("data URL") << "" << "data" << true;
    }
    void qmlEngineReadsLocalResourcesOnly()
    {
        QFETCH(QString, path);
        QFETCH(QString, scheme);
        QFETCH(bool, served);
        CannedServer server;
        // The server would answer any path with a picture, so a failure below cannot come from a
        // missing resource.
        server.setFallback({200, "picture"});
        QTemporaryDir dir;
        QFile local(dir.filePath("cover.txt"));
        QVERIFY(local.open(QIODevice::WriteOnly));
        local.write("picture");
        local.close();
        QUrl url = QUrl::fromLocalFile(local.fileName());
        if (scheme == QLatin1String("data"))
            url = QUrl(QStringLiteral("data:text/plain,picture"));
        else if (!path.isEmpty())
            url = QUrl(QStringLiteral("%1://%2%3").arg(scheme, server.host(), path));

        NetworkFactory factory;
        // Created without a parent, so the unique_ptr owns the manager. The replies are declared
        // after it and are therefore destroyed before it.
        std::unique_ptr<QNetworkAccessManager> manager(factory.create(nullptr));
        if (!served) {
            // Has to be set up before the request. Qt Test also fails the case if the announced
            // warning never comes, so this checks that the refusal is logged.
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("Refused a request of the user interface to %1://127.0.0.1")
                                                        .arg(scheme)));
        }
        std::unique_ptr<QNetworkReply> reply(manager->get(QNetworkRequest(url)));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(5000));
        QCOMPARE(reply->error() == QNetworkReply::NoError, served);
        if (served) {
            QCOMPARE(reply->readAll(), QByteArray("picture"));
            return;
        }
        QCOMPARE(reply->error(), QNetworkReply::ContentAccessDenied);
        // Asked again: refused again, without another log line.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Refused")));
        std::unique_ptr<QNetworkReply> again(manager->get(QNetworkRequest(url)));
        QSignalSpy finishedAgain(again.get(), &QNetworkReply::finished);
        QVERIFY(finishedAgain.wait(5000));
        QCOMPARE(again->error(), QNetworkReply::ContentAccessDenied);
        // Leaves time for a connection to show up before the count is expected to be zero.
        QTest::qWait(200);
        QCOMPARE(server.requestCount(), 0);

        // The services' own managers still reach any host.
        std::unique_ptr<QNetworkAccessManager> services(NetworkFactory::make());
        // Served rows have returned by now, so the path is never empty here. This goes over http
        // whatever the row's scheme, and the count of one shows that the server could be reached
        // all along.
        std::unique_ptr<QNetworkReply> direct(services->get(QNetworkRequest(server.url().resolved(QUrl(path)))));
        QSignalSpy directFinished(direct.get(), &QNetworkReply::finished);
        QVERIFY(directFinished.wait(5000));
        QCOMPARE(server.requestCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
