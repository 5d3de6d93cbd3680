/*
 * Shows the progress and results of a run over several mixers in one of three modes. In terminal
 * mode, started, progress and finished only change a row and mark the view dirty; a 100 ms timer
 * then repaints all rows by moving the cursor back over them, and any other output first erases
 * the rows and then repaints them below it. Plain and JSON modes instead print a line for each
 * tenth of a transfer and for selected countdown seconds. summary paints the rows one last time,
 * closes the live view, and prints either a JSON object per mixer or an aligned table.
 */
#include "FleetView.h"

#include "ProgressLine.h"
#include "Terminal.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace q48 {

namespace {

constexpr int kRedrawMs = 100;

QString jsonLine(const QJsonObject &object)
{
    // Compact form keeps each object on one line, so a reader can split the output on newlines.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
}

QString resultWord(const MixerOutcome &o)
{
    // Checked before the exit code, because a mixer that was never started still carries the
    // default exit code of -1.
    if (!o.started)
        return QStringLiteral("not started");
    if (o.exitCode == ExitOk)
        return QStringLiteral("ok");
    if (o.exitCode == kExitInterrupted)
        return QStringLiteral("stopped");
    return QStringLiteral("failed");
}

} // namespace

FleetView::FleetView(Mode mode, const QStringList &names, QObject *parent) : QObject(parent), m_mode(mode)
{
    for (const QString &name : names) {
        m_rows.append(Row{name});
        // The widest name sets the column where the states start, so they line up.
        m_nameWidth = std::max(m_nameWidth, int(name.size()));
    }
    // A line longer than the terminal wraps, and the redraw would then climb too few lines.
    bool ok = false;
    // Read once; an unset or non-numeric value, or one below 20, keeps the 80-column default.
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    if (ok && columns >= 20)
        m_columns = columns;
    m_redraw.setInterval(kRedrawMs);
    connect(&m_redraw, &QTimer::timeout, this, [this] {
        if (m_dirty)
            redraw();
    });
    // Only terminal mode repaints on a timer; the other modes write as each event arrives.
    if (m_mode == TerminalMode)
        m_redraw.start();
}

QString FleetView::stateText(const MixerProgress &p)
{
    // A running countdown replaces the transfer line.
    if (p.countdownSeconds >= 0)
        return QStringLiteral("%1  %2: %3 s").arg(p.label, p.countdownLabel).arg(p.countdownSeconds);
    return ProgressLine::render(p.label, p.unit, p.done, p.total, p.bytesPerUnit, p.elapsedMs);
}

void FleetView::started(int index)
{
    m_rows[index].state = QStringLiteral("connecting");
    m_dirty = true;
}

void FleetView::progress(int index, const MixerProgress &p)
{
    Row &row = m_rows[index];
    row.state = stateText(p);
    if (m_mode == TerminalMode) {
        m_dirty = true;
        return;
    }
    // Piped or JSON: each tenth of a transfer once, and the countdown every 5 s and at its end.
    if (p.countdownSeconds >= 0) {
        // A countdown second prints when it differs from the last one printed and is either a
        // multiple of 5 or 3 and below: counting down from 12 prints 10, 5, 3, 2, 1 and 0.
        if (p.countdownSeconds == row.lastCountdown ||
            (p.countdownSeconds % 5 != 0 && p.countdownSeconds > 3))
            return;
        row.lastCountdown = p.countdownSeconds;
        if (m_mode == JsonMode)
            writeErr(jsonLine(QJsonObject{{QStringLiteral("device"), row.name},
                                          {QStringLiteral("wait"), p.countdownLabel},
                                          {QStringLiteral("seconds"), p.countdownSeconds}}));
        else
            writeErr(QStringLiteral("%1: %2\n").arg(row.name, row.state));
        return;
    }
    // Cleared, so the next countdown prints from its first qualifying second.
    row.lastCountdown = -1;
    // The tenth runs from 0 to 10 and is clamped; an unknown total counts as 10. For example, 37
    // of 120 packets gives 370 / 120 = 3.
    const int tenth = p.total > 0 ? int(qBound(qint64(0), p.done * 10 / p.total, qint64(10))) : 10;
    // done of 0 marks a new transfer, such as the next image, so its first tenth prints even when
    // it equals the last one printed.
    if (p.done == 0)
        row.lastTenth = -1;
    if (tenth == row.lastTenth)
        return;
    row.lastTenth = tenth;
    if (m_mode == JsonMode)
        writeErr(jsonLine(QJsonObject{{QStringLiteral("device"), row.name},
                                      {QStringLiteral("progress"), p.label},
                                      {QStringLiteral("unit"), p.unit},
                                      {QStringLiteral("done"), p.done},
                                      {QStringLiteral("total"), p.total}}));
    else
        writeErr(QStringLiteral("%1: %2\n").arg(row.name, row.state));
}

void FleetView::note(int index, const QString &text)
{
    if (m_mode == JsonMode)
        writeErr(jsonLine(
            QJsonObject{{QStringLiteral("device"), m_rows[index].name}, {QStringLiteral("note"), text}}));
    else
        writeErr(QStringLiteral("%1: %2\n").arg(m_rows[index].name, text));
}

void FleetView::result(int index, const QJsonObject &json, const QString &text)
{
    if (m_mode == JsonMode) {
        QJsonObject object = json;
        object.insert(QStringLiteral("device"), m_rows[index].name);
        // The command's own object gets the mixer's name as device and goes to standard output; in
        // the other modes, a null text means there is nothing to print.
        writeOut(jsonLine(object));
    } else if (!text.isNull()) {
        writeOut(QStringLiteral("%1: %2\n").arg(m_rows[index].name, text));
    }
}

void FleetView::failed(int index, int code, const QString &text)
{
    const QString &name = m_rows[index].name;
    // The error always goes to standard error; JSON mode also puts an object on standard output,
    // so a reader of results sees the failure too.
    writeErr(QStringLiteral("q48ctl: %1: error: %2\n").arg(name, text));
    if (m_mode == JsonMode)
        writeOut(jsonLine(QJsonObject{{QStringLiteral("device"), name},
                                      {QStringLiteral("error"), text},
                                      {QStringLiteral("exit"), code}}));
}

void FleetView::finished(int index, const MixerOutcome &outcome)
{
    Row &row = m_rows[index];
    row.state = outcome.exitCode == ExitOk
                    ? QStringLiteral("done")
                    : QStringLiteral("%1 (exit %2)").arg(resultWord(outcome)).arg(outcome.exitCode);
    m_dirty = true;
}

void FleetView::message(const QString &text)
{
    if (m_mode == JsonMode)
        writeErr(jsonLine(QJsonObject{{QStringLiteral("message"), text}}));
    else
        writeErr(text + QLatin1Char('\n'));
}

void FleetView::summary(const QList<MixerOutcome> &outcomes, bool files)
{
    if (m_mode == TerminalMode) {
        // One last paint before the timer stops. Zeroing m_drawnLines keeps later writes from
        // erasing these rows, and m_closed keeps them from repainting.
        redraw();
        m_redraw.stop();
        // The lines stay as the last state; what follows goes below them.
        m_drawnLines = 0;
        m_closed = true;
    }
    if (m_mode == JsonMode) {
        for (int i = 0; i < outcomes.size(); ++i) {
            const MixerOutcome &o = outcomes.at(i);
            QJsonObject object{{QStringLiteral("device"), m_rows[i].name},
                               {QStringLiteral("summary"), true},
                               {QStringLiteral("result"), resultWord(o)},
                               {QStringLiteral("exit"), o.exitCode},
                               {QStringLiteral("seconds"), qRound(double(o.elapsedMs) / 100.0) / 10.0}};
            if (!o.images.isEmpty())
                object.insert(QStringLiteral("images"), QJsonArray::fromStringList(o.images));
            if (files)
                object.insert(QStringLiteral("file"), o.files.value(0));
            if (!o.error.isEmpty())
                object.insert(QStringLiteral("error"), o.error);
            if (!o.incompleteAt.isEmpty())
                object.insert(QStringLiteral("incomplete"), o.incompleteAt);
            writeOut(jsonLine(object));
        }
        return;
    }
    // The images column appears only when at least one mixer reported images.
    bool images = false;
    for (const MixerOutcome &o : outcomes)
        images = images || !o.images.isEmpty();
    QList<QStringList> table{
        {QStringLiteral("mixer"), QStringLiteral("result"), QStringLiteral("exit"), QStringLiteral("time")}};
    if (images)
        table[0] << QStringLiteral("images");
    if (files)
        table[0] << QStringLiteral("file");
    for (int i = 0; i < outcomes.size(); ++i) {
        const MixerOutcome &o = outcomes.at(i);
        QStringList cells{m_rows[i].name, resultWord(o),
                          o.started ? QString::number(o.exitCode) : QStringLiteral("-"),
                          o.started ? QStringLiteral("%1 s").arg(double(o.elapsedMs) / 1000.0, 0, 'f', 1)
                                    : QStringLiteral("-")};
        if (images)
            cells << (o.images.isEmpty() ? QStringLiteral("-") : o.images.join(QLatin1Char(' ')));
        if (files)
            cells << o.files.value(0, QStringLiteral("-"));
        table << cells;
    }
    QList<int> widths(table[0].size(), 0);
    for (const QStringList &cells : table)
        for (int c = 0; c < cells.size(); ++c)
            widths[c] = std::max(widths[c], int(cells[c].size()));
    QString text;
    for (const QStringList &cells : table) {
        QString line;
        for (int c = 0; c < cells.size(); ++c)
            line += c + 1 < cells.size() ? cells[c].leftJustified(widths[c] + 2) : cells[c];
        text += line + QLatin1Char('\n');
    }
    writeOut(text);
}

QString FleetView::fit(const QString &line) const
{
    // Cut to one less than the width: at 80 columns a row holds at most 79 characters and never
    // wraps.
    return line.size() < m_columns ? line : line.left(m_columns - 1);
}

void FleetView::erase()
{
    if (m_drawnLines > 0)
        Terminal::writeErr(QStringLiteral("\x1b[%1A\r\x1b[J").arg(m_drawnLines));
    m_drawnLines = 0;
}

void FleetView::redraw()
{
    m_dirty = false;
    // Clearing m_dirty first keeps the timer from calling again after the view is closed.
    if (m_closed)
        return;
    QString text;
    // Climbs over the previous paint. Each row restarts at column 0 and ends with
    // clear-to-end-of-line, so a shorter state leaves none of the old text behind.
    if (m_drawnLines > 0)
        text += QStringLiteral("\x1b[%1A").arg(m_drawnLines);
    for (const Row &row : m_rows)
        text += QLatin1Char('\r') + fit(row.name.leftJustified(m_nameWidth + 2) + row.state) +
                QStringLiteral("\x1b[K\n");
    Terminal::writeErr(text);
    m_drawnLines = int(m_rows.size());
}

void FleetView::writeErr(const QString &text)
{
    if (m_mode != TerminalMode || m_closed) {
        Terminal::writeErr(text);
        return;
    }
    // Above the mixers' lines, which are drawn again below it.
    erase();
    Terminal::writeErr(text);
    redraw();
}

void FleetView::writeOut(const QString &text)
{
    if (m_mode != TerminalMode || m_closed) {
        Terminal::writeOut(text);
        return;
    }
    // Standard output may be the same terminal: keep it off the mixers' lines.
    const bool drawn = m_drawnLines > 0;
    erase();
    Terminal::writeOut(text);
    if (drawn)
        redraw();
}

} // namespace q48
