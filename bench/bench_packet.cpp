// The tool's own cost per firmware packet: q48ctl against a bare blocking client, each with the
// simulator on the same one CPU, as the slope of wall time between four 64 KiB and four 1 MiB
// images. Constant costs (process start, connect, the image check) fall out of the slope; a
// pair of runs of each client is one sample, the figure the median of the samples.

#include "BenchMain.h"
#include "BenchSim.h"
#include "CtlProcess.h"
#include "FloorClient.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sched.h>
#include <vector>

namespace {

constexpr int kSamples = 7;
constexpr int kSmallPackets = 64;
constexpr int kLargePackets = 1024;
const QStringList kPinned{QStringLiteral("taskset"), QStringLiteral("-c"), QStringLiteral("1")};

using q48::bench::median;

// One q48ctl firmware run against a fresh pinned simulator; seconds or -1.
double ctlRun(const QString &lib)
{
    q48::bench::BenchSim sim;
    sim.setLauncher(kPinned);
    if (!sim.start({QStringLiteral("--reboot-seconds"), QStringLiteral("0")}))
        return -1;
    const q48::bench::CtlRun run = q48::bench::runCtl(
        {QStringLiteral("firmware"), QStringLiteral("program"), QStringLiteral("--lib"), lib,
         QStringLiteral("--reboot-delay"), QStringLiteral("0"), QStringLiteral("--image-pause-ms"),
         QStringLiteral("0"), QStringLiteral("--json"), QStringLiteral("--device"), sim.tcpTarget()},
        kPinned);
    return run.ok ? run.seconds : -1;
}

// The bare client, this thread pinned to the simulator's CPU for the run.
double floorRun(int packets)
{
    q48::bench::BenchSim sim;
    sim.setLauncher(kPinned);
    if (!sim.start({QStringLiteral("--reboot-seconds"), QStringLiteral("0")}))
        return -1;
    cpu_set_t before, one;
    sched_getaffinity(0, sizeof before, &before);
    CPU_ZERO(&one);
    CPU_SET(1, &one);
    sched_setaffinity(0, sizeof one, &one);
    const auto start = std::chrono::steady_clock::now();
    q48::bench::FloorClient client;
    const bool ok = client.connectTcp(sim.tcpPort()) && client.programFirmware(packets);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sched_setaffinity(0, sizeof before, &before);
    return ok ? seconds : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    q48::bench::ImageFolder small(kSmallPackets * 1024), large(kLargePackets * 1024);
    if (!small.ok() || !large.ok()) {
        std::fprintf(stderr, "cannot write the image files\n");
        return 1;
    }
    const double packets = 4.0 * (kLargePackets - kSmallPackets);
    std::vector<double> tool, bare, ratio;
    for (int s = 0; s < kSamples; ++s) {
        const double t64 = ctlRun(small.path()), t1m = ctlRun(large.path());
        const double f64 = floorRun(kSmallPackets), f1m = floorRun(kLargePackets);
        if (t64 < 0 || t1m < 0 || f64 < 0 || f1m < 0) {
            std::fprintf(stderr, "a run did not complete\n");
            return 1;
        }
        const double toolUs = (t1m - t64) / packets * 1e6, bareUs = (f1m - f64) / packets * 1e6;
        std::printf(
            "sample %d: q48ctl %.2f us/packet (%.3f s, %.3f s), bare %.2f us/packet (%.3f s, %.3f s)\n",
            s + 1, toolUs, t64, t1m, bareUs, f64, f1m);
        tool.push_back(toolUs);
        bare.push_back(bareUs);
        ratio.push_back(toolUs / bareUs);
    }
    std::printf("packet_tool_us: %.2f us\n", median(tool));
    std::printf("packet_bare_us: %.2f us\n", median(bare));
    std::printf("packet_ratio: %.3f x\n", median(ratio));
    return 0;
}
