/*
 * Runs dsp read: it validates --dsp and the output path, connects, points the core's DSP read-back
 * at that file, and waits in the session's loop until the read-back is ready or the watchdog gives
 * up. Lambdas connected for the command count frames, feeding progress, the awaited-answer text
 * and the texts for a lost link or an interrupt.
 */
#include "CliPrompts.h"
#include "CommandContext.h"
#include "CommandTable.h"
#include "ProgressLine.h"

#include <QDir>
#include <QFileInfo>

namespace q48 {

int runDspRead(CommandContext &cx)
{
    int dsp = 0;
    if (const int bad = cx.numberOption(QStringLiteral("dsp"), 1, 2, QStringLiteral("give 1 or 2."), &dsp))
        return bad;
    QString output = cx.value(QStringLiteral("output"));
    if (output.isEmpty())
        output = QDir::current().filePath(QStringLiteral("DSP%1.bin").arg(dsp));
    if (const int bad = cx.checkWritable(output))
        return bad;

    if (!cx.connect())
        return cx.fromSession();
    CliSession &session = cx.session();
    ServiceCore &core = session.core();
    // The core's atomic save writes the file asked for and nothing beside it.
    core.dsp.setOutputFile(QFileInfo(output).absoluteFilePath());
    // Packets are numbered from 0, so the frame count is the last packet's number plus one.
    constexpr int frames = kDspLastPacket + 1;
    int received = 0;
    QString savedPath;
    bool gaveUp = false;
    // The command's listeners end with it, before the session's shutdown can signal them.
    QObject scope;
    QObject::connect(&core.dsp, &DspReadback::progressChanged, &scope, [&](int) {
        // Each progress signal counts one frame and ignores its argument; the bar is capped at the
        // frame count, and the awaited answer names the next frame, e.g. frame 2 after the first
        // arrives.
        ++received;
        cx.progress().update(std::min(received, frames));
        session.expect(QStringLiteral("DSP read-back frame %1/%2").arg(received + 1).arg(frames));
    });
    QObject::connect(&core.dsp, &DspReadback::imageSaved, &scope,
                     [&](const QString &path) { savedPath = path; });
    QObject::connect(&core.link.watchdog(), &ResponseWatchdog::gaveUp, &scope, [&] { gaveUp = true; });
    session.setLossContext(
        [&] { return QStringLiteral("at DSP read-back frame %1/%2").arg(received).arg(frames); });
    session.setInterruptContext([&] {
        return QStringLiteral("at DSP read-back frame %1/%2: the mixer is unchanged and nothing was saved.")
            .arg(received)
            .arg(frames);
    });
    cx.progress().begin(QStringLiteral("DSP %1 read-back").arg(dsp), QStringLiteral("frame"), frames, 256);
    session.expect(QStringLiteral("DSP read-back frame 1/%1").arg(frames));
    // The core takes the DSP as an index from 0, so --dsp 1 passes 0.
    core.dsp.DSPbtn1Click(dsp - 1);
    // A false return means the session ended first (lost link, interrupt), and its exit code is
    // returned.
    if (!session.runUntil([&] { return gaveUp || core.dsp.dspReady(); }))
        return cx.fromSession();
    if (gaveUp)
        return cx.fail(ExitTimeout,
                       QStringLiteral("Timeout: the DSP read-back stopped after %1 of %2 frames. Run the "
                                      "command again.")
                           .arg(received)
                           .arg(frames));
    // Ready without imageSaved means the save did not happen; the prompt's last message holds the
    // reason.
    if (savedPath.isEmpty())
        return cx.fail(ExitFileError, cx.prompts().lastMessage());
    // The size reported is read back from the file as saved.
    const qint64 size = QFileInfo(output).size();
    cx.result(QJsonObject{{QStringLiteral("dsp"), dsp},
                          {QStringLiteral("file"), output},
                          {QStringLiteral("bytes"), size}},
              QStringLiteral("saved %1 (%2 bytes)").arg(output).arg(size));
    return ExitOk;
}

} // namespace q48
