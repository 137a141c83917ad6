#pragma once

#include <QString>

#include <mutex>

// Where confirmation and reset codes are "mailed": one line on the console and one JSON
// object per line appended to DIR/outbox.jsonl ({"to", "kind", "code", "at"}).
class MailOutbox
{
public:
    explicit MailOutbox(QString path) : m_path(std::move(path)) {}

    // kind: "confirm_sign_up" or "forgot_password".
    void send(const QString &to, const QString &kind, const QString &code);

private:
    QString m_path;
    std::mutex m_mutex;
};
