#pragma once

#include <QNetworkAccessManager>
#include <QQmlNetworkAccessManagerFactory>
#include <memory>

// The one recipe for network access managers: redirects never downgrade to plain http.
// HttpClient makes its manager with it, and the QML engine asks it for its own.
class NetworkFactory : public QQmlNetworkAccessManagerFactory
{
public:
    static QNetworkAccessManager *make(QObject *parent = nullptr);

    QNetworkAccessManager *create(QObject *parent) override { return make(parent); }
};
