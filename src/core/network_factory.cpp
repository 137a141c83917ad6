#include "network_factory.h"

#include <QNetworkRequest>

QNetworkAccessManager *NetworkFactory::make(QObject *parent)
{
    auto *manager = new QNetworkAccessManager(parent);
    manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    return manager;
}
