// Spacing of the TCP probes with the default timings (2000 ms apart, a 1000 ms tick), measured
// where the probes arrive: four loopback hosts that keep answering the search and hang up on
// every probe, so a candidate always waits.

#include "BenchMain.h"
#include "connection/Discovery.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kHosts = 4;
// Written by the last iteration of BM_ProbeSpacing and printed by main; they stay 0 when the
// benchmark skips.
double g_meanGap = 0;
double g_minGap = 0;
double g_maxGap = 0;

// Milliseconds since the start at which each probe connection arrived, or an empty list when a
// listener cannot bind.
QList<qint64> probeArrivals()
{
    QElapsedTimer clock;
    clock.start();
    QList<qint64> arrivals;
    std::vector<std::unique_ptr<QTcpServer>> hosts;
    quint16 port = 0;
    for (int i = 0; i < kHosts; ++i) {
        auto host = std::make_unique<QTcpServer>();
        // The first listener takes a free port (0), and the rest reuse it on their own address, so
        // Discovery's single tcpPort reaches all four.
        if (!host->listen(QHostAddress(QStringLiteral("127.0.0.%1").arg(i + 2)), port))
            return {};
        port = host->serverPort();
        QTcpServer *server = host.get();
        QObject::connect(server, &QTcpServer::newConnection, server, [server, &arrivals, &clock] {
            while (QTcpSocket *socket = server->nextPendingConnection()) {
                arrivals << clock.elapsed();
                socket->disconnectFromHost();
                socket->deleteLater();
            }
        });
        hosts.push_back(std::move(host));
    }

    q48::DiscoveryEndpoints endpoints;
    endpoints.searchAddress = QStringLiteral("127.0.0.1");
    endpoints.searchPort = 9;
    endpoints.udpPort = 0;
    endpoints.tcpPort = port;
    endpoints.serialPorts = QStringList{};
    q48::Discovery discovery(endpoints);
    QTimer answers;
    // Every 10 ms each host answers the search again, which keeps all four as candidates while
    // their probes are refused.
    QObject::connect(&answers, &QTimer::timeout, [&] {
        for (int i = 0; i < kHosts; ++i)
            discovery.takeSearchReply(QByteArray(32, '\x55'),
                                      QHostAddress(QStringLiteral("127.0.0.%1").arg(i + 2)));
    });
    answers.start(10);
    discovery.startProbing();
    QEventLoop loop;
    QTimer poll;
    // Quits once four probes have arrived or 30 s have passed since the clock started, so a silent
    // Discovery cannot hang the bench.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (arrivals.size() >= kHosts || clock.hasExpired(30000))
            loop.quit();
    });
    poll.start(20);
    loop.exec();
    discovery.stop();
    return arrivals;
}

void BM_ProbeSpacing(benchmark::State &state)
{
    for (auto _ : state) {
        const QList<qint64> arrivals = probeArrivals();
        // A timeout leaves fewer arrivals, and the gap statistics below need at least two.
        if (arrivals.size() < kHosts) {
            state.SkipWithError("127.0.0.2-5 not usable, or probes did not arrive");
            return;
        }
        std::vector<qint64> gaps;
        // Arrivals at 0, 2000, 4000 and 6000 ms give gaps of 2000 each, so mean, min and max are
        // all 2000.
        for (int i = 1; i < arrivals.size(); ++i)
            gaps.push_back(arrivals.at(i) - arrivals.at(i - 1));
        g_minGap = double(*std::min_element(gaps.begin(), gaps.end()));
        g_maxGap = double(*std::max_element(gaps.begin(), gaps.end()));
        double sum = 0;
        for (qint64 gap : gaps)
            sum += double(gap);
        g_meanGap = sum / double(gaps.size());
        state.counters["mean_gap_ms"] = g_meanGap;
    }
}
// One iteration, since a single run already takes several seconds of real probe spacing.
BENCHMARK(BM_ProbeSpacing)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    if (!q48::bench::runBenchmarks(argc, argv, &reporter))
        return 1;
    std::printf("probe_spacing_ms: %.0f ms (min %.0f, max %.0f)\n", g_meanGap, g_minGap, g_maxGap);
    return 0;
}
