#pragma once

#include "sigv4_verifier.h"

#include <QList>
#include <QString>

#include <utility>

namespace httplib {
struct Response;
}

// An S3 error answer: <Error><Code/><Message/>(extra elements)<RequestId/><HostId/></Error>
// as application/xml, with the request id also in x-amz-request-id.
struct S3Error
{
    QString code;
    QString message;
    int status = 400;
    QList<std::pair<QString, QString>> extra; // element name, text; between Message and RequestId

    S3Error &with(const QString &element, const QString &text)
    {
        extra.append({element, text});
        return *this;
    }

    void write(httplib::Response &res) const;
    // The same answer, after which the connection ends (the request's body was not read).
    void writeAndClose(httplib::Response &res) const;
    // Element text: &, < and > escaped (line feeds kept, carriage returns as &#13;).
    static QString xmlText(const QString &text);

    static S3Error accessDenied(const QString &message = QStringLiteral("Access Denied"))
    {
        return {QStringLiteral("AccessDenied"), message, 403, {}};
    }
    static S3Error invalidArgument(const QString &message) { return {QStringLiteral("InvalidArgument"), message, 400, {}}; }
    static S3Error internal()
    {
        return {QStringLiteral("InternalError"), QStringLiteral("We encountered an internal error. Please try again."),
                500, {}};
    }
    // How S3 words each reason a signed request is refused. presigned: the request carried
    // its signature in the query.
    static S3Error fromSigV4(const SigV4Failure &failure, bool presigned, const QDateTime &now);
};
