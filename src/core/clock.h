#pragma once

#include <QDateTime>
#include <memory>

// The one source of "now". Signing dates, token expiry, policy expiry and throttles
// read it, so tests can pin time to a published test vector.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0; // local time with full precision

    QDateTime nowUtc() const { return now().toUTC(); }

    static std::shared_ptr<Clock> system();
};

class FixedClock : public Clock
{
public:
    explicit FixedClock(QDateTime at) : m_at(std::move(at)) {}
    QDateTime now() const override { return m_at; }
    void set(QDateTime at) { m_at = std::move(at); }
    void advance(qint64 ms) { m_at = m_at.addMSecs(ms); }

private:
    QDateTime m_at;
};
