#pragma once

#include <QNetworkAccessManager>
#include <QQmlNetworkAccessManagerFactory>
#include <memory>

// The one recipe for network access managers: a redirect is followed only to the same
// scheme, host and port, so a token, a signature or a password never reaches another host.
// HttpClient makes its manager with it, and the QML engine asks it for its own.
class NetworkFactory : public QQmlNetworkAccessManagerFactory
{
public:
    static QNetworkAccessManager *make(QObject *parent = nullptr);

    QNetworkAccessManager *create(QObject *parent) override { return make(parent); }
};
