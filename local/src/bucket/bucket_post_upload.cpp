/*
 * Takes in a multipart upload while it arrives and passes the file on to the store piece by piece.
 * httplib's reader drives two callbacks, one for a part's header and one for its data, which share
 * a FormState. Fields are collected until the file part starts, the policy then judges them, and
 * the file's bytes go into an upload that is committed only after the whole form was read without
 * an error. Once an error is recorded nothing more is stored, and it is answered when reading
 * ends. Fields must precede the file, because parts after it are dropped.
 */
#include "bucket_post_upload.h"

#include "bucket_error.h"
#include "bucket_post_policy.h"
#include "object_store.h"
#include "random_text.h"

#include <signing/sigv4.h>

#include <httplib.h>

#include <variant>

namespace {

constexpr qint64 kPartHeaderBytes = 64;

// What has been read of the form so far.
struct FormState
{
    // Says where the data callback puts the next bytes; those of an Ignored part are read and
    // dropped.
    enum class Part { None, Field, File, Ignored };
    Part part = Part::None;
    QList<std::pair<QString, QByteArray>> fields; // before the file
    qint64 preFileBytes = 0;
    bool fileSeen = false;
    qint64 fileSize = 0;
    qint64 drained = 0; // bytes read after the form was refused
    std::optional<S3Error> error;
    std::optional<BucketPostPolicy::Grant> grant;
    std::unique_ptr<ObjectStore::Upload> upload;

    // Values are gathered as raw bytes and decoded only here, since a multi-byte UTF-8 character
    // may be split between two pieces of data.
    BucketPostPolicy::Form form(const std::string &fileName) const
    {
        BucketPostPolicy::Form out;
        for (const auto &[name, value] : fields)
            out.fields.append({name, QString::fromUtf8(value)});
        out.fileName = QString::fromStdString(fileName);
        return out;
    }
};

void writeSuccess(const httplib::Request &req, httplib::Response &res, const BucketPostPolicy::Grant &grant,
                  const ObjectStore::Info &info)
{
    const QString requestId = RandomText::hex(8).toUpper();
    // Both values are filled in by one arg() call, so a percent sign with a digit inside one of
    // them is not taken for a place marker.
    const QString location = QStringLiteral("http://%1%2").arg(QString::fromStdString(req.get_header_value("Host")),
                                                              SigV4::s3KeyPath(info.key));
    res.set_header("ETag", info.etag.toStdString());
    res.set_header("Location", location.toStdString());
    res.set_header("x-amz-request-id", requestId.toStdString());
    if (grant.successActionStatus == QLatin1String("201")) {
        res.status = 201;
        // Host and key come from the client, hence the escaping before they enter the XML.
        const QString xml =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PostResponse><Location>%1</Location>"
                           "<Bucket>%2</Bucket><Key>%3</Key><ETag>%4</ETag></PostResponse>")
                .arg(S3Error::xmlText(location), QLatin1String(ObjectStore::kBucket), S3Error::xmlText(info.key),
                     S3Error::xmlText(info.etag));
        res.set_content(xml.toStdString(), "application/xml");
    } else {
        // Everything but "200" and "201" gives 204 without a body, also an absent field or a value
        // such as "303".
        res.status = grant.successActionStatus == QLatin1String("200") ? 200 : 204;
    }
}

} // namespace

BucketPostUpload::BucketPostUpload(ObjectStore &objects, const CredentialsRegistry &credentials)
    : m_objects(objects), m_credentials(credentials)
{
}

void BucketPostUpload::handle(const httplib::Request &req, httplib::Response &res,
                              const httplib::ContentReader &reader) const
{
    if (!req.is_multipart_form_data()) {
        qint64 drained = 0;
        const bool complete = reader([&](const char *, size_t length) {
            drained += qint64(length);
            return drained <= kMaxDrainBytes;
        });
        const S3Error error{QStringLiteral("RequestIsNotMultiPartContent"),
                            QStringLiteral("Bucket POST must be of the enclosure-type multipart/form-data."), 400, {}};
        // A body left partly unread would be taken for the next request on a kept-alive
        // connection, so the connection is kept only when the reader reached the end.
        if (complete)
            error.write(res);
        else
            error.writeAndClose(res);
        return;
    }
    const BucketPostPolicy policy(m_credentials, QLatin1String(ObjectStore::kBucket), QStringLiteral("eu-west-2"));
    FormState state;
    using Part = FormState::Part;

    // Runs at the file part's header, when every field that counts has arrived and no byte of the
    // file has. If it leaves no error, both grant and upload are set, which the code after the
    // reader relies on.
    const auto startFile = [&](const std::string &fileName) {
        state.part = Part::File;
        state.fileSeen = true;
        if (state.error)
            return;
        auto verdict = policy.verify(state.form(fileName), QDateTime::currentDateTimeUtc());
        if (S3Error *refused = std::get_if<S3Error>(&verdict)) {
            state.error = *refused;
            return;
        }
        state.grant = std::get<BucketPostPolicy::Grant>(std::move(verdict));
        state.upload = m_objects.begin();
        if (!state.upload)
            state.error = S3Error::internal();
    };

    // The bytes before the file are bounded, as S3 bounds them.
    const auto countPreFile = [&](qint64 bytes) {
        state.preFileBytes += bytes;
        if (state.preFileBytes <= kMaxPreFileBytes)
            return true;
        state.error = S3Error{QStringLiteral("MaxPostPreDataLengthExceededError"),
                              QStringLiteral("Your POST request fields preceding the upload file were too large."),
                              400, {}};
        state.part = Part::Ignored;
        return false;
    };

    const bool complete = reader(
        [&](const httplib::MultipartFormData &part) {
            // Tested first, so a second part named "file" is dropped like any other late part.
            if (state.fileSeen) {
                state.part = Part::Ignored; // everything after the file
            } else if (QString::fromStdString(part.name).compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
                startFile(part.filename);
            } else if (state.error) {
                state.part = Part::Ignored;
            } else {
                state.part = Part::Field;
                // The part's boundary and headers count too, roughly.
                if (countPreFile(qint64(part.name.size() + part.content_type.size()) + kPartHeaderBytes))
                    state.fields.append({QString::fromStdString(part.name), QByteArray()});
            }
            return true;
        },
        [&](const char *data, size_t length) {
            if (state.error) {
                // A refused form is read on, unwritten, for a little while so that a client
                // that sends it whole still reads the answer; past that the connection ends.
                state.drained += qint64(length);
                return state.drained <= kMaxDrainBytes;
            }
            if (state.part == Part::Field) {
                // The last field is the one the header callback added for this part. Pieces are
                // appended to it, as one value may arrive in several calls.
                if (countPreFile(qint64(length)))
                    state.fields.last().second.append(data, qsizetype(length));
            } else if (state.part == Part::File) {
                state.fileSize += qint64(length);
                // Checked before writing, so the piece that crosses the limit never reaches the
                // upload: with a maximum of 100 and pieces of 64 bytes, the second makes 128 and
                // is refused.
                if (state.grant && state.grant->maxSize >= 0 && state.fileSize > state.grant->maxSize) {
                    state.error = state.grant->checkSize(state.fileSize); // EntityTooLarge
                    state.upload.reset();                                  // its temporary file goes
                } else if (state.upload && !state.upload->write(data, qint64(length))) {
                    state.upload.reset();
                    state.error = S3Error::internal();
                }
            }
            return true;
        });

    // The callbacks return false only with an error recorded, so stopping without one means the
    // body itself was broken or cut short. This comes before the missing-file check, which would
    // otherwise misname a truncated form.
    if (!complete && !state.error)
        state.error = S3Error{QStringLiteral("MalformedPOSTRequest"),
                              QStringLiteral("The body of your POST request is not well-formed multipart/form-data."),
                              400, {}};
    if (!state.fileSeen && !state.error)
        state.error = S3Error{QStringLiteral("IncorrectNumberOfFilesInPostRequest"),
                              QStringLiteral("POST requires exactly one file upload per request."), 400, {}};
    // A file that is too small can be recognised only now that its full size is known.
    if (!state.error && state.grant)
        state.error = state.grant->checkSize(state.fileSize);
    if (state.error) {
        state.upload.reset(); // nothing of a refused form stays on disk
        if (complete)
            state.error->write(res);
        else
            state.error->writeAndClose(res); // the rest of the body was never read
        return;
    }
    // No error at this point implies that a file was seen and that grant and upload are both set,
    // so neither needs a check.
    const std::optional<ObjectStore::Info> stored =
        m_objects.commit(std::move(state.upload), state.grant->key, state.grant->contentType);
    if (!stored) {
        S3Error::internal().write(res);
        return;
    }
    writeSuccess(req, res, *state.grant, *stored);
}
