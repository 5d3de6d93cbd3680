// q48ctl's memory export over the simulator's pty paced at 19200 baud, as a user runs it (process
// start, Ver.ini, connect, export, .ept saved), against the bare reference: the bytes the device
// puts on the wire for an export, at 1920 bytes/s. The floor client counts those bytes on the
// same paced pty. The simulator records what it received, so the run also shows that the
// export reads no preset name lists.
// Needs q48-sim and q48ctl beside this program.

#include "BenchMain.h"
#include "BenchSim.h"
#include "FloorClient.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using q48::bench::median;

// Frames of this command the simulator recorded, one JSON object a line.
int recordedFrames(const QString &path, int command)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray needle = "\"command\":" + QByteArray::number(command) + ',';
    int count = 0;
    while (!file.atEnd())
        count += file.readLine().contains(needle) ? 1 : 0;
    return count;
}

struct Figures {
    std::vector<double> tool;
    double wire = 0;
    double floor = 0;
    int listRequests = 0;
} figures;

void BM_CliMemoryExportSerial(benchmark::State &state)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("lib")));
    const QStringList paced{QStringLiteral("--pace")};

    // The reference: what the device sends for one export, counted by the floor client.
    {
        q48::bench::BenchSim sim;
        if (!sim.start(paced, true)) {
            state.SkipWithError("q48-sim did not start");
            return;
        }
        q48::bench::FloorClient floor;
        std::vector<std::vector<std::uint8_t>> packets;
        QElapsedTimer clock;
        clock.start();
        if (!floor.openSerial(sim.serialPath().toStdString()) || !floor.exportMemory(packets)) {
            state.SkipWithError("the floor's export did not complete");
            return;
        }
        figures.floor = double(clock.nsecsElapsed()) / 1e9;
        figures.wire = double(floor.bytesReceived()) * 10.0 / q48::kSerialBaud;
    }

    const QString ctl = QCoreApplication::applicationDirPath() + QStringLiteral("/q48ctl");
    for (auto _ : state) {
        const QString record = dir.filePath(QStringLiteral("record.jsonl"));
        QFile::remove(record);
        q48::bench::BenchSim sim;
        if (!sim.start(paced + QStringList{QStringLiteral("--record"), record}, true)) {
            state.SkipWithError("q48-sim did not start");
            return;
        }
        const QString ept = dir.filePath(QStringLiteral("bench.ept"));
        QFile::remove(ept);
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        process.start(ctl, {QStringLiteral("memory"), QStringLiteral("export"), QStringLiteral("-o"), ept,
                            QStringLiteral("--yes"), QStringLiteral("--quiet"), QStringLiteral("--serial"),
                            sim.serialPath(), QStringLiteral("--lib"), dir.filePath(QStringLiteral("lib"))});
        // The export takes about a minute at 19200 baud.
        const bool finished = process.waitForFinished(180000);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        if (!finished) {
            process.kill();
            process.waitForFinished(5000);
        }
        sim.stop();
        if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 ||
            !QFile::exists(ept)) {
            state.SkipWithError("q48ctl's export did not complete");
            return;
        }
        figures.listRequests = std::max(figures.listRequests, recordedFrames(record, q48::CMD_PRESET_LIST));
        state.SetIterationTime(seconds);
        figures.tool.push_back(seconds);
    }
}
BENCHMARK(BM_CliMemoryExportSerial)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!q48::bench::runBenchmarks(argc, argv))
        return 1;
    if (!figures.tool.empty()) {
        std::printf("cli_export_serial_ratio: %.3f x\n", median(figures.tool) / figures.wire);
        std::printf("cli_export_serial_s: %.2f s\n", median(figures.tool));
        std::printf("cli_export_serial_wire_s: %.2f s\n", figures.wire);
        std::printf("cli_export_serial_floor_s: %.2f s\n", figures.floor);
        std::printf("cli_export_list_requests: %d frames\n", figures.listRequests);
    }
    return 0;
}
