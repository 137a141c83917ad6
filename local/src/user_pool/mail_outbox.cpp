/*
 * Records each code as a compact JSON line in the outbox file, then announces it on the console.
 * One mutex covers both outputs, so lines from concurrent senders do not mix and both places show
 * the same order.
 */
#include "mail_outbox.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <stdexcept>

void MailOutbox::send(const QString &to, const QString &kind, const QString &code)
{
    const QString at = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    const QJsonObject message{{QStringLiteral("to"), to},
                              {QStringLiteral("kind"), kind},
                              {QStringLiteral("code"), code},
                              {QStringLiteral("at"), at}};
    const QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';

    std::lock_guard lock(m_mutex);
    QFile file(m_path);
    // The write may only fill a buffer, so the flush is part of the success test. On failure the
    // exception leaves before anything is printed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(line) != line.size() ||
        !file.flush())
        throw std::runtime_error("cannot append to " + m_path.toStdString());
    const QString what = kind == QStringLiteral("forgot_password") ? QStringLiteral("password reset code")
                                                                   : QStringLiteral("confirmation code");
    std::printf("korvel-local mail to %s: %s %s\n", to.toUtf8().constData(), what.toUtf8().constData(),
                code.toUtf8().constData());
    // Piped output is usually block-buffered and would otherwise show the code late.
    std::fflush(stdout);
}
