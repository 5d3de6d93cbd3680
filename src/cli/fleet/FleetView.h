#pragma once

#include "fleet/FleetJob.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

namespace q48 {

// The one view of a run over several mixers, on the main thread. On a terminal one line per
// mixer, redrawn together at most ten times a second, with notes and errors scrolling above
// them; piped, plain lines prefixed with the mixer's name; with --json, objects with a `device`
// field (progress on standard error, results on standard output). Ends with the summary table.
class FleetView : public QObject {
    Q_OBJECT
public:
    enum Mode { TerminalMode, PlainMode, JsonMode };

    FleetView(Mode mode, const QStringList &names, QObject *parent = nullptr);

    Mode mode() const { return m_mode; }

    void started(int index);
    void progress(int index, const MixerProgress &progress);
    void note(int index, const QString &text);
    void result(int index, const QJsonObject &json, const QString &text);
    void failed(int index, int code, const QString &text);
    void finished(int index, const MixerOutcome &outcome);
    // A line of the run itself, not of one mixer (standard error).
    void message(const QString &text);

    // The last state of every line, then the table: mixer, result, exit code, time, each image's
    // outcome and the file written (`files` for commands that write one).
    void summary(const QList<MixerOutcome> &outcomes, bool files);

    // A mixer's line as the terminal shows it; public for its tests.
    static QString stateText(const MixerProgress &progress);

private:
    struct Row {
        QString name;
        QString state = QStringLiteral("waiting");
        int lastTenth = -1;
        int lastCountdown = -1;
    };

    void writeErr(const QString &text);
    void writeOut(const QString &text);
    void redraw();
    void erase();
    QString fit(const QString &line) const;

    const Mode m_mode;
    QList<Row> m_rows;
    int m_nameWidth = 0;
    int m_columns = 80;
    int m_drawnLines = 0;
    bool m_dirty = false;
    bool m_closed = false; // the summary is out: no more redrawing
    QTimer m_redraw;
};

} // namespace q48
