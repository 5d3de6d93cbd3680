/*
 * Draws transfer progress and device countdowns on standard error in one of three modes chosen by
 * modeFor. begin resets the per-transfer state and draws the zero line; update then throttles
 * redraws to one per 100 ms on a terminal, or prints one plain line per tenth reached elsewhere,
 * both through the text render builds. draw leaves the line open, so clear, which begin, note and
 * the destructor call, can end it with a newline before anything else is written.
 */
#include "ProgressLine.h"

#include "Terminal.h"

namespace q48 {

namespace {
// Least gap between in-place redraws, which keeps a terminal line to ten redraws a second; the
// step that reaches the total ignores it.
constexpr qint64 kRedrawMs = 100;

// Scales in steps of 1024 with one decimal: 1536 gives "1.5 KiB/s"; below 1024 whole bytes are
// shown.
QString rateText(double bytesPerSecond)
{
    if (bytesPerSecond >= 1024.0 * 1024.0)
        return QStringLiteral("%1 MiB/s").arg(bytesPerSecond / (1024.0 * 1024.0), 0, 'f', 1);
    if (bytesPerSecond >= 1024.0)
        return QStringLiteral("%1 KiB/s").arg(bytesPerSecond / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 B/s").arg(qint64(bytesPerSecond));
}
} // namespace

ProgressLine::Mode ProgressLine::modeFor(bool silent, bool stderrIsTerminal, const QString &term)
{
    if (silent)
        return SilentMode;
    if (!stderrIsTerminal || term == QLatin1String("dumb"))
        return PlainMode;
#ifdef Q_OS_UNIX
    // A terminal of unknown kind may not know the erase sequence.
    if (term.isEmpty())
        return PlainMode;
#endif
    return TerminalMode;
}

QString ProgressLine::render(const QString &label, const QString &unit, qint64 done, qint64 total,
                             qint64 bytesPerUnit, qint64 elapsedMs)
{
    // With no total the line reads 100%; otherwise the share is clamped so an overshooting count
    // never passes 100. Example: 30 of 120 gives 25.
    const int percent = total > 0 ? int(qBound(qint64(0), done * 100 / total, qint64(100))) : 100;
    QString text = QStringLiteral("%1  %2 %3/%4  %5%").arg(label, unit).arg(done).arg(total).arg(percent);
    // Rate and ETA need some elapsed time and at least one step, which also keeps both divisions
    // off zero.
    if (elapsedMs > 0 && done > 0) {
        const double rate = double(done * bytesPerUnit) * 1000.0 / double(elapsedMs);
        // Remaining seconds extrapolate the average time per step: 30 of 120 steps after 15000 ms
        // leaves 90 * 15000 / 30 / 1000 = 45, shown as "ETA 0:45".
        const qint64 left = total > done ? (total - done) * elapsedMs / done / 1000 : 0;
        text += QStringLiteral("  %1  ETA %2:%3")
                    .arg(rateText(rate))
                    .arg(left / 60)
                    .arg(left % 60, 2, 10, QLatin1Char('0'));
    }
    return text;
}

void ProgressLine::begin(const QString &label, const QString &unit, qint64 total, qint64 bytesPerUnit)
{
    // Ends any line a previous transfer or countdown left open.
    clear();
    m_label = label;
    m_unit = unit;
    m_total = total;
    m_bytesPerUnit = bytesPerUnit;
    m_done = 0;
    m_lastTenth = -1;
    m_clock.start();
    // Invalid so the first update draws at once, outside the throttle.
    m_lastDraw.invalidate();
    m_active = true;
    update(0);
}

void ProgressLine::update(qint64 done)
{
    // Before begin nothing is drawn.
    if (m_mode == SilentMode || !m_active)
        return;
    m_done = done;
    // The step reaching the total is drawn even inside the 100 ms gap, so the finished count is
    // not swallowed.
    const bool last = done >= m_total;
    if (m_mode == TerminalMode) {
        if (!last && m_lastDraw.isValid() && !m_lastDraw.hasExpired(kRedrawMs))
            return;
        m_lastDraw.start();
        draw(render(m_label, m_unit, done, m_total, m_bytesPerUnit, m_clock.elapsed()));
        return;
    }
    // Piped output prints on each change of tenth: with total 200, done 45 is tenth 2, and nothing
    // more prints until done reaches 60.
    const int tenth = m_total > 0 ? int(qBound(qint64(0), done * 10 / m_total, qint64(10))) : 10;
    if (tenth == m_lastTenth)
        return;
    m_lastTenth = tenth;
    Terminal::writeErr(render(m_label, m_unit, done, m_total, m_bytesPerUnit, m_clock.elapsed()) +
                       QLatin1Char('\n'));
}

void ProgressLine::countdown(const QString &label, int seconds)
{
    // A repeated second draws nothing; clear resets the last value so a new countdown shows its
    // first second.
    if (m_mode == SilentMode || seconds == m_lastCountdown)
        return;
    m_lastCountdown = seconds;
    const QString text = QStringLiteral("%1: %2 s").arg(label).arg(seconds);
    if (m_mode == TerminalMode)
        draw(text);
    else if (seconds % 5 == 0 || seconds <= 3)
        Terminal::writeErr(text + QLatin1Char('\n'));
}

void ProgressLine::note(const QString &line)
{
    if (m_mode == SilentMode)
        return;
    // Closes an open redrawn line first so the note starts on a line of its own.
    clear();
    Terminal::writeErr(line + QLatin1Char('\n'));
}

void ProgressLine::clear()
{
    m_lastCountdown = -1;
    // Only a redrawn line is left without a newline; plain lines already end in one.
    if (m_lineOpen) {
        Terminal::writeErr(QStringLiteral("\n"));
        m_lineOpen = false;
    }
}

void ProgressLine::draw(const QString &text)
{
    // Back to the line start and erase its rest: a shorter line leaves nothing behind.
    Terminal::writeErr(QStringLiteral("\r") + text + QStringLiteral("\x1b[K"));
    m_lineOpen = true;
}

} // namespace q48
