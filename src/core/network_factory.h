#pragma once

#include <QNetworkAccessManager>
#include <QQmlNetworkAccessManagerFactory>
#include <memory>

// The one recipe for network access managers: a redirect is followed only to the same
// scheme, host and port, so a token, a signature or a password never reaches another host.
// HttpClient makes its manager with it. The QML engine gets a manager that reads only
// local resources (files, the app's resources, data: URLs): QML itself needs no network
// (covers come through the image://s3 provider), so text or a picture source that names a
// remote host can never make the app fetch it.
class NetworkFactory : public QQmlNetworkAccessManagerFactory
{
public:
    static QNetworkAccessManager *make(QObject *parent = nullptr);
    // The QML engine's manager: every request for another scheme ends at once with
    // ContentAccessDenied, without touching the network; each refused host is logged once.
    static QNetworkAccessManager *makeLocalOnly(QObject *parent = nullptr);

    QNetworkAccessManager *create(QObject *parent) override { return makeLocalOnly(parent); }
};
