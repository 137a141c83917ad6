/*
 * Carries JSON text between a screen and its page. post() serialises a record and either sends it
 * through the endpoint's message signal or queues it until the page calls pageReady(); incoming
 * text passes a length check and a JSON check before messageReceived is emitted. The start of a
 * load empties the queue and lowers the connected flag, so the page has to call pageReady() again.
 * Loading and connecting are separate events: a message posted on pageLoaded may still wait in the
 * queue.
 */
#include "reader_channel.h"

#include "screens/read/models/message_bounds.h"

#include <QJsonDocument>
#include <QJsonParseError>

// The owner is also the QObject parent, which keeps m_owner valid while the page can call in.
ReaderEndpoint::ReaderEndpoint(ReaderChannel *owner) : QObject(owner), m_owner(owner) {}

void ReaderEndpoint::send(const QString &text)
{
    m_owner->onReceived(text);
}

void ReaderEndpoint::pageReady()
{
    m_owner->onReady();
}

ReaderChannel::ReaderChannel(QObject *parent) : QObject(parent), m_endpoint(new ReaderEndpoint(this)) {}

void ReaderChannel::post(const OrderedJson &message)
{
    const QByteArray text = message.toJson();
    if (m_connected)
        deliver(text);
    else
        m_pending.append(text);
}

void ReaderChannel::deliver(const QByteArray &text)
{
    emit m_endpoint->message(QString::fromUtf8(text));
}

void ReaderChannel::onReady()
{
    if (!m_connected) {
        m_connected = true;
        emit connectedChanged();
    }
    // Takes the queue out before sending: a slot that leads back to loadStarted() would otherwise
    // clear the list being walked. A second pageReady() finds it empty.
    const QList<QByteArray> pending = std::exchange(m_pending, {});
    for (const QByteArray &text : pending)
        deliver(text);
}

void ReaderChannel::onReceived(const QString &text)
{
    // Checked ahead of parsing, so oversized text costs no JSON work; the log gets its length, not
    // its content.
    if (text.size() > MessageBounds::kMessageLength) {
        if (m_category)
            qCWarning((*m_category)) << "Ignored a page message of" << text.size() << "characters";
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Valid JSON is not enough: [1] parses but is an array, and is refused.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        if (m_category)
            qCWarning((*m_category)) << "Ignored a page message that is not a JSON object";
        return;
    }
    emit messageReceived(document.object());
}

void ReaderChannel::loadStarted()
{
    // Cleared before connectedChanged goes out: what a handler posts in reply is then kept for the
    // new page.
    m_pending.clear();
    if (m_connected) {
        m_connected = false;
        emit connectedChanged();
    }
}

void ReaderChannel::loadSucceeded()
{
    emit pageLoaded();
}

void ReaderChannel::loadFailed(int errorCode, const QString &errorString)
{
    if (m_category)
        qCWarning((*m_category)).noquote() << "The reader page failed to load:" << errorCode
                                           << MessageBounds::forLog(errorString);
    emit loadError(statusName(errorCode));
}

void ReaderChannel::initFailed(const QString &code, const QString &message)
{
    if (m_category)
        qCWarning((*m_category)).noquote() << "The reader could not be set up:" << MessageBounds::forLog(code)
                                           << MessageBounds::forLog(message);
    emit initError(code, message);
}

void ReaderChannel::consoleMessage(int level, const QString &message, int line, const QString &source)
{
    if (!m_category)
        return;
    // The page writes what it likes: one line each, escaped and cut, so it cannot forge
    // lines of its own.
    const QString text = MessageBounds::forLog(message);
    const QString where =
        MessageBounds::forLog(source.section(QLatin1Char('/'), -1)) + QLatin1Char(':') + QString::number(line);
    switch (level) {
    case 0:
        qCInfo((*m_category)).noquote() << "page:" << text << '(' << where << ')';
        break;
    case 1:
        qCWarning((*m_category)).noquote() << "page:" << text << '(' << where << ')';
        break;
    // Levels other than 0 and 1 land here, so an unknown one is logged as critical.
    default:
        qCCritical((*m_category)).noquote() << "page:" << text << '(' << where << ')';
        break;
    }
}

// Several codes share one name, as -105 and -137 both give hostNameNotResolved; a code not listed
// gives unknown.
QString ReaderChannel::statusName(int errorCode)
{
    // The engine reports Chromium's network error codes; these are the web view's names.
    switch (errorCode) {
    case -3:
        return QStringLiteral("operationCanceled");
    case -6:
    case -10:
        return QStringLiteral("unexpectedError");
    case -7:
    case -118:
        return QStringLiteral("timeout");
    case -100:
    case -103:
        return QStringLiteral("connectionAborted");
    case -101:
        return QStringLiteral("connectionReset");
    case -102:
    case -104:
        return QStringLiteral("cannotConnect");
    case -105:
    case -137:
        return QStringLiteral("hostNameNotResolved");
    case -106:
        return QStringLiteral("disconnected");
    case -200:
        return QStringLiteral("certificateCommonNameIsIncorrect");
    case -201:
        return QStringLiteral("certificateExpired");
    case -202:
        return QStringLiteral("clientCertificateContainsErrors");
    case -310:
        return QStringLiteral("redirectFailed");
    default:
        return QStringLiteral("unknown");
    }
}
