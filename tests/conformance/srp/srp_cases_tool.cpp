// Reads a JSON table of SRP sign-in cases on stdin and prints Korvel's values for each, so
// that the official JavaScript client can be run on the same inputs and compared.
//
// Input:  {"cases": [{poolName, userId, password, saltHex, privateAHex, secretBlock, time,
//                     and srpB, or serverPrivateB to let the server side make B}, ...]}
// Output: {"results": [{publicA, srpB, x, verifier, uHex, sHex, keyHex, timestamp, signature,
//                       serverS (when the server side made B)}, ...]}
#include "signing/aws_crypto.h"
#include "signing/srp.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

QJsonObject run(const QJsonObject &c)
{
    const QString pool = c.value("poolName").toString();
    const QString user = c.value("userId").toString();
    const QString password = c.value("password").toString();
    const QString salt = c.value("saltHex").toString();
    const QString secretBlock = c.value("secretBlock").toString();

    const QString x = Srp::privateKeyXHex(pool, user, password, salt);
    const QString verifier = Srp::verifierHex(x);
    const bool serverMakesB = c.contains("serverPrivateB");
    const QString privateB = c.value("serverPrivateB").toString();
    const QString srpB =
        serverMakesB ? Srp::serverChallengeFor(verifier, privateB).publicBHex : c.value("srpB").toString();

    const SrpClient client(pool, c.value("privateAHex").toString());
    const auto claim =
        client.passwordClaim(user, password, salt, srpB, secretBlock,
                             QDateTime::fromString(c.value("time").toString(), Qt::ISODateWithMs));

    QJsonObject result{{"publicA", client.publicAHex()},
                       {"srpB", srpB},
                       {"x", x},
                       {"verifier", verifier},
                       {"uHex", claim.uHex},
                       {"sHex", claim.sHex},
                       {"keyHex", AwsCrypto::hex(claim.key)},
                       {"timestamp", claim.timestamp},
                       {"signature", claim.signature}};
    if (serverMakesB)
        result.insert("serverS", Srp::serverSharedSecretHex(client.publicAHex(), srpB, privateB, verifier));
    return result;
}

} // namespace

int main()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return 2;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(input.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        std::fprintf(stderr, "bad input: %s\n", qPrintable(error.errorString()));
        return 2;
    }
    QJsonArray results;
    try {
        for (const QJsonValue &value : document.object().value("cases").toArray())
            results.append(run(value.toObject()));
    } catch (const SrpError &e) {
        std::fprintf(stderr, "SRP error: %s\n", e.what());
        return 1;
    }
    const QByteArray out = QJsonDocument(QJsonObject{{"results", results}}).toJson();
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}
