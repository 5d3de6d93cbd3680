/*
 * Tracks a single exchange kind with its end handler, a guard on the owner's destruction and a
 * single-shot step deadline. begin cancels any exchange in flight through abort, so the old owner
 * hears Cancelled before the new exchange starts. expire and abort call the handler back, while
 * end and the owner's destruction only clear.
 */
#include "Exchanges.h"

#include <QLoggingCategory>

namespace q48 {

Exchanges::Exchanges(QObject *parent) : QObject(parent)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &Exchanges::expire);
}

void Exchanges::begin(ExchangeKind kind, QObject *owner, EndHandler onEnd, bool useDeadline)
{
    if (m_current != ExchangeKind::None)
        abort(Outcome::Cancelled);
    m_current = kind;
    m_onEnd = std::move(onEnd);
    m_ownerGone = connect(owner, &QObject::destroyed, this, &Exchanges::clear);
    if (useDeadline && m_stepTimeoutMs > 0)
        m_deadline.start(m_stepTimeoutMs);
}

void Exchanges::progress()
{
    // Restarts only a running deadline, so an exchange begun without one stays without one.
    if (m_current != ExchangeKind::None && m_deadline.isActive())
        m_deadline.start(m_stepTimeoutMs);
}

void Exchanges::end(ExchangeKind kind)
{
    // An end for a kind that is no longer current is ignored.
    if (m_current == kind)
        clear();
}

void Exchanges::clear()
{
    m_current = ExchangeKind::None;
    m_onEnd = {};
    m_deadline.stop();
    disconnect(m_ownerGone);
}

void Exchanges::abort(Outcome::Status status)
{
    if (m_current == ExchangeKind::None)
        return;
    // Cleared first: the owner may begin the next exchange from its handler.
    const EndHandler onEnd = std::move(m_onEnd);
    clear();
    if (onEnd)
        onEnd(status);
}

void Exchanges::expire()
{
    abort(Outcome::TimedOut);
}

void Exchanges::logDropped(const QLoggingCategory &category, int command, int subCode, const char *why)
{
    qCInfo(category).noquote() << QStringLiteral("frame dropped: command %1, sub-code %2: %3")
                                      .arg(command)
                                      .arg(subCode)
                                      .arg(QLatin1String(why));
}

} // namespace q48
