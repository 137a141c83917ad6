/*
 * Turns claims into RS256 tokens and back, using one RSA key held as an OpenSSL handle.
 * loadOrCreate reads the key from its PEM file or generates and stores one, and the constructor
 * derives the key id from the public half. sign puts that id in the header, and verifiedClaims
 * accepts only tokens carrying the same id, so tokens made under another key are refused before
 * any signature work.
 */
#include "jwt_signer.h"

#include "atomic_file.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace {

constexpr auto kB64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray b64url(const QByteArray &bytes)
{
    return bytes.toBase64(kB64Url);
}

// The loop admits only the unpadded URL alphabet, so "YQ" decodes while "YQ==" is refused at the
// first '='. Empty text passes and decodes to empty bytes, which is why verifiedClaims tests the
// signature for emptiness itself.
std::optional<QByteArray> unb64url(const QByteArray &text)
{
    for (const char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_';
        if (!ok)
            return std::nullopt;
    }
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::Base64UrlEncoding |
                                                            QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

std::optional<QJsonObject> jsonObject(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

} // namespace

std::unique_ptr<JwtSigner> JwtSigner::loadOrCreate(const QString &pemPath)
{
    QFile file(pemPath);
    // An existing file that cannot be read or parsed stops with an exception instead of being
    // replaced: a new key would have another id, and tokens already issued would no longer verify.
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + pemPath.toStdString());
        const QByteArray pem = file.readAll();
        BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
        EVP_PKEY *key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
            EVP_PKEY_free(key);
            throw std::runtime_error("the token signing key " + pemPath.toStdString() +
                                     " is not an RSA private key");
        }
        return std::unique_ptr<JwtSigner>(new JwtSigner(key));
    }
    // The key size is read as a variadic size_t, so the cast must stay.
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048));
    if (!key)
        throw std::runtime_error("cannot generate an RSA key");
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The data pointer belongs to the BIO, so the bytes are copied before BIO_free.
    const QByteArray pem(data, int(size));
    BIO_free(bio);
    // The signer owns the key from here on, so a failing write below still frees it.
    auto signer = std::unique_ptr<JwtSigner>(new JwtSigner(key));
    AtomicFile::write(pemPath, pem, true);
    return signer;
}

// Takes ownership of the key even when it throws: the destructor does not run for a half-built
// object, so the failure path frees the key here.
JwtSigner::JwtSigner(evp_pkey_st *key) : m_key(key)
{
    unsigned char *der = nullptr;
    const int size = i2d_PUBKEY(m_key, &der);
    if (size <= 0) {
        EVP_PKEY_free(m_key);
        throw std::runtime_error("cannot encode the public key");
    }
    const QByteArray publicDer(reinterpret_cast<const char *>(der), size);
    OPENSSL_free(der);
    // A SHA-256 digest has 32 bytes, which encode to exactly 43 characters without padding, so the
    // id is the whole digest. The same key gives the same id after a restart.
    m_keyId =
        QString::fromLatin1(b64url(QCryptographicHash::hash(publicDer, QCryptographicHash::Sha256)).left(43));
}

JwtSigner::~JwtSigner()
{
    EVP_PKEY_free(m_key);
}

QString JwtSigner::sign(const QJsonObject &claims) const
{
    const QJsonObject header{{QStringLiteral("kid"), m_keyId}, {QStringLiteral("alg"), "RS256"}};
    const QByteArray input = b64url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.' +
                             b64url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    size_t length = 0;
    QByteArray signature;
    // The first EVP_DigestSign has no output buffer and only reports the space needed. The second
    // writes the signature and sets the real length, to which the array is then cut. A 2048-bit
    // key gives 256 bytes, or 342 characters once encoded.
    bool ok =
        EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, m_key) == 1 &&
        EVP_DigestSign(ctx, nullptr, &length, reinterpret_cast<const unsigned char *>(input.constData()),
                       size_t(input.size())) == 1;
    if (ok) {
        signature.resize(qsizetype(length));
        ok = EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(signature.data()), &length,
                            reinterpret_cast<const unsigned char *>(input.constData()),
                            size_t(input.size())) == 1;
        signature.resize(qsizetype(length));
    }
    EVP_MD_CTX_free(ctx);
    if (!ok)
        throw std::runtime_error("cannot sign a token");
    return QString::fromLatin1(input + '.' + b64url(signature));
}

std::optional<QJsonObject> JwtSigner::verifiedClaims(const QString &token) const
{
    if (token.size() > 16384)
        return std::nullopt;
    const QByteArray text = token.toLatin1();
    const QList<QByteArray> parts = text.split('.');
    if (parts.size() != 3)
        return std::nullopt;
    const auto headerBytes = unb64url(parts[0]);
    const auto payloadBytes = unb64url(parts[1]);
    const auto signature = unb64url(parts[2]);
    if (!headerBytes || !payloadBytes || !signature || signature->isEmpty())
        return std::nullopt;
    const auto header = jsonObject(*headerBytes);
    if (!header || header->value(QStringLiteral("alg")).toString() != QStringLiteral("RS256") ||
        header->value(QStringLiteral("kid")).toString() != m_keyId)
        return std::nullopt;
    // The signature covers the encoded text as received; re-encoding the parsed JSON could give
    // different bytes.
    const QByteArray input = parts[0] + '.' + parts[1];
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // OpenSSL reports errors with zero or negative values, so only an exact 1 counts as valid.
    const bool valid = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, m_key) == 1 &&
                       EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(signature->constData()),
                                        size_t(signature->size()),
                                        reinterpret_cast<const unsigned char *>(input.constData()),
                                        size_t(input.size())) == 1;
    EVP_MD_CTX_free(ctx);
    if (!valid)
        return std::nullopt;
    return jsonObject(*payloadBytes);
}
