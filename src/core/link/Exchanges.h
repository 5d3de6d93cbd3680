#pragma once

#include "Outcome.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace q48 {

// The one exchange in flight on a link. Its owner learns through `onEnd` when the exchange ends
// without the owner ending it: its deadline passed, the link went down or stalled, or another
// exchange took over. The deadline restarts only when the owner reports progress.
class Exchanges : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultStepTimeoutMs = 10000;
    using EndHandler = std::function<void(Outcome::Status)>;

    explicit Exchanges(QObject *parent = nullptr);

    // Deadline of each step of exchanges begun from now on; 0 or less means none.
    void setStepTimeout(int milliseconds) { m_stepTimeoutMs = milliseconds; }
    int stepTimeout() const { return m_stepTimeoutMs; }

    // Starts an exchange for `owner`; one still in flight ends as Cancelled first. `useDeadline`
    // false for an exchange guarded by a watchdog of its own. An owner destroyed mid-exchange
    // ends it without being called back.
    void begin(ExchangeKind kind, QObject *owner, EndHandler onEnd, bool useDeadline = true);
    // An accepted frame moved the exchange forward.
    void progress();
    // The owner ended its exchange; nothing is called back.
    void end(ExchangeKind kind);

    ExchangeKind current() const { return m_current; }
    bool isCurrent(ExchangeKind kind) const { return m_current == kind; }

    // Ends the exchange in flight with `status`, calling its owner back.
    void abort(Outcome::Status status);

    // A frame that does not belong to the exchange in flight: one log line on the category.
    static void logDropped(const QLoggingCategory &category, int command, int subCode, const char *why);

private:
    void expire();
    void clear();

    ExchangeKind m_current = ExchangeKind::None;
    EndHandler m_onEnd;
    QMetaObject::Connection m_ownerGone;
    QTimer m_deadline;
    int m_stepTimeoutMs = kDefaultStepTimeoutMs;
};

} // namespace q48
