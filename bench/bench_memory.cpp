// A whole memory export and import against q48-sim over loopback TCP, by the tool's core (with
// its .ept file save and read) and by the floor client, interleaved in the same run.
// Needs q48-sim beside this program.

#include "BenchMain.h"
#include "BenchSim.h"
#include "FloorClient.h"
#include "UserPrompts.h"
#include "WindowFeed.h"
#include "link/LinkCore.h"
#include "presets/MemoryFiles.h"
#include "presets/MemoryImage.h"
#include "presets/MemoryTransfer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Says yes to every question and names the same file for save and open, so the import reads back
// the very .ept file the export wrote; messages are printed but do not fail the run.
class FilePrompts : public q48::UserPrompts {
public:
    QString file;
    bool askYesNo(const QString &, const QString &) override { return true; }
    QString saveFileName(const QString &) override { return file; }
    QString openFileName(const QString &) override { return file; }
    void message(const QString &text, const QString &) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
};

using q48::bench::median;

// The loop a wait runs in; the signal handlers end it as soon as their event came.
QEventLoop *waiting = nullptr;

// Sleeps in an event loop until `done`, as the program does, so the bench spins no core.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    // Checking first means a condition already met returns at once instead of sitting in a loop
    // that only the timeout could end.
    if (done())
        return true;
    QEventLoop loop;
    waiting = &loop;
    // On timeout the loop quits and the result is a fresh check of done(), so a wait reports false
    // only if the event never came.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // Cleared so a wake() arriving after the wait has ended finds no loop to quit.
    waiting = nullptr;
    return done();
}

// Called from the signal handlers; it ends whichever waitUntil loop is running and does nothing
// when none is.
void wake()
{
    if (waiting)
        waiting->quit();
}

// Filled across all iterations, then turned into medians by main once the benchmarks are done.
struct Figures {
    std::vector<double> toolExport, toolImport, floorExport, floorImport;
} figures;

void BM_MemoryTcp(benchmark::State &state)
{
    QTemporaryDir dir;
    // Each iteration starts its own simulator, link and transfer objects, so no state carries over
    // between iterations.
    for (auto _ : state) {
        q48::bench::BenchSim sim;
        if (!sim.start({})) {
            state.SkipWithError("q48-sim did not start");
            return;
        }
        FilePrompts prompts;
        prompts.file = dir.filePath(QStringLiteral("bench.ept"));
        q48::LinkCore core(prompts);
        q48::MemoryImage image;
        q48::MemoryFiles files(prompts);
        q48::MemoryTransfer transfer(core, core.exchanges(), prompts, image, files);
        transfer.registerHandlers(core.dispatcher());
        q48::WindowFeed::feed(transfer, core.notifier());
        bool exported = false;
        bool imported = false;
        // The export counts as done only when the file result is ok and no packet was reported
        // missing; either way the wait is woken.
        QObject::connect(&transfer, &q48::MemoryTransfer::exportFinished,
                         [&](const q48::FileResult &r, const QList<int> &missing) {
                             exported = r.ok() && missing.isEmpty();
                             wake();
                         });
        QObject::connect(&transfer, &q48::MemoryTransfer::importFinished, [&] {
            imported = true;
            wake();
        });
        // Wakes the connect wait below; the wait itself checks isLinkConnected(), so an early or
        // missing signal only changes when it is checked.
        QObject::connect(&core, &q48::LinkCore::linkUp, [] { wake(); });
        core.openLink(q48::LinkCore::TcpLink, sim.tcpTarget());
        // A failed connect marks the benchmark skipped and returns, which ends all remaining
        // iterations.
        if (!waitUntil([&] { return core.isLinkConnected(); }, 5000)) {
            state.SkipWithError("no link to q48-sim");
            return;
        }

        QElapsedTimer clock;
        clock.start();
        transfer.memExptBtnClick();
        const bool exportDone = waitUntil([&] { return exported; }, 30000);
        const double exportSeconds = double(clock.nsecsElapsed()) / 1e9;
        clock.restart();
        // The import runs on the same link right after the export and reads the file the export
        // saved.
        transfer.memImptBtnClick();
        const bool importDone = waitUntil([&] { return imported; }, 30000);
        const double importSeconds = double(clock.nsecsElapsed()) / 1e9;
        // The tool's simulator is stopped before the floor client starts, so the floor works
        // against a fresh simulator of its own.
        core.releaseLink();
        sim.stop();

        q48::bench::BenchSim floorSim;
        if (!floorSim.start({})) {
            state.SkipWithError("q48-sim did not start");
            return;
        }
        q48::bench::FloorClient floor;
        std::vector<std::vector<std::uint8_t>> packets;
        // The && chain skips export and import once a step has failed, though their clocks are
        // still read.
        bool floorDone = floor.connectTcp(floorSim.tcpPort());
        clock.restart();
        floorDone = floorDone && floor.exportMemory(packets);
        const double floorExportSeconds = double(clock.nsecsElapsed()) / 1e9;
        clock.restart();
        // The floor imports exactly the packets it just exported.
        floorDone = floorDone && floor.importMemory(packets);
        const double floorImportSeconds = double(clock.nsecsElapsed()) / 1e9;

        // Any failed transfer skips the benchmark and nothing from this iteration enters the
        // figures.
        if (!exportDone || !importDone || !floorDone) {
            state.SkipWithError(!floorDone ? "the floor's transfer did not complete"
                                           : "the tool's transfer did not complete");
            return;
        }
        // Only the tool's export and import are reported as the iteration's manual time; the
        // floor's times appear only in the printed medians.
        state.SetIterationTime(exportSeconds + importSeconds);
        figures.toolExport.push_back(exportSeconds);
        figures.toolImport.push_back(importSeconds);
        figures.floorExport.push_back(floorExportSeconds);
        figures.floorImport.push_back(floorImportSeconds);
    }
}
// Seven iterations with manual timing, reported in milliseconds.
BENCHMARK(BM_MemoryTcp)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // If running the benchmarks fails, the program exits with 1 and prints no figures.
    if (!q48::bench::runBenchmarks(argc, argv))
        return 1;
    // Empty when no iteration completed, in which case no figures are printed.
    if (!figures.toolExport.empty()) {
        std::printf("export_tcp_ms: %.1f ms\n", 1000 * median(figures.toolExport));
        std::printf("export_tcp_floor_ms: %.1f ms\n", 1000 * median(figures.floorExport));
        std::printf("import_tcp_ms: %.1f ms\n", 1000 * median(figures.toolImport));
        std::printf("import_tcp_floor_ms: %.1f ms\n", 1000 * median(figures.floorImport));
    }
    return 0;
}
