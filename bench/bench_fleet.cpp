// q48ctl programming a rack: four images on 1 mixer and on 8 in one run, with the real restart
// wait (2 s) and the 3 s pauses. Served at once, 8 mixers should take hardly longer than one.
// Also the peak memory each further mixer costs.

#include "BenchMain.h"
#include "BenchSim.h"
#include "CtlProcess.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Number of simulators started; the first one's target alone makes the one-mixer run, and all of
// them together make the run labelled with this count.
constexpr int kMixers = 8;
// Each pair is one one-mixer run followed by one all-mixer run, and every printed figure is the
// median over these pairs.
constexpr int kPairs = 3;
// Size given to ImageFolder for the images the lib folder holds, the same for both runs of every
// pair.
constexpr int kImageBytes = 256 * 1024;

using q48::bench::median;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    q48::bench::ImageFolder lib(kImageBytes);
    if (!lib.ok()) {
        std::fprintf(stderr, "cannot write the image files\n");
        return 1;
    }
    // The simulators are held here until main returns, so every one stays up through all the
    // pairs.
    std::vector<std::unique_ptr<q48::bench::BenchSim>> sims;
    QStringList all;
    for (int i = 0; i < kMixers; ++i) {
        sims.push_back(std::make_unique<q48::bench::BenchSim>());
        // The simulator's 2 s reboot matches the --reboot-delay 2 passed to q48ctl below.
        if (!sims.back()->start({QStringLiteral("--reboot-seconds"), QStringLiteral("2")})) {
            std::fprintf(stderr, "q48-sim did not start\n");
            return 1;
        }
        // Each simulator adds a "--device target" pair, so all.mid(0, 2) below is the first
        // simulator alone.
        all << QStringLiteral("--device") << sims.back()->tcpTarget();
    }
    const QStringList program{
        QStringLiteral("firmware"),       QStringLiteral("program"), QStringLiteral("--lib"), lib.path(),
        QStringLiteral("--reboot-delay"), QStringLiteral("2"),       QStringLiteral("--json")};

    std::vector<double> one, eight, ratio, rssOne, rssEight;
    for (int pair = 0; pair < kPairs; ++pair) {
        // The two runs of a pair go back to back, so each ratio compares runs made under nearly
        // the same machine load.
        const q48::bench::CtlRun a = q48::bench::runCtl(program + all.mid(0, 2));
        const q48::bench::CtlRun b = q48::bench::runCtl(program + all);
        if (!a.ok || !b.ok) {
            std::fprintf(stderr, "a q48ctl run failed (1 mixer: %d, %d mixers: %d)\n", a.ok, kMixers, b.ok);
            return 1;
        }
        std::printf("pair %d: 1 mixer %.3f s %.1f MB, %d mixers %.3f s %.1f MB\n", pair + 1, a.seconds,
                    a.peakRssMb, kMixers, b.seconds, b.peakRssMb);
        one.push_back(a.seconds);
        eight.push_back(b.seconds);
        // The ratio is taken within each pair and its median printed, which is not the same as
        // dividing the two medians.
        ratio.push_back(b.seconds / a.seconds);
        rssOne.push_back(a.peakRssMb);
        rssEight.push_back(b.peakRssMb);
    }
    std::printf("fleet_1_s: %.3f s\n", median(one));
    std::printf("fleet_8_s: %.3f s\n", median(eight));
    std::printf("fleet_8_over_1: %.3f x\n", median(ratio));
    std::printf("fleet_rss_1_mb: %.1f MB\n", median(rssOne));
    std::printf("fleet_rss_8_mb: %.1f MB\n", median(rssEight));
    // The peak memory growth is spread over the mixers beyond the first: 40.0 MB for eight against
    // 33.0 MB for one gives 7.0 / 7 = 1.00 MB.
    std::printf("fleet_rss_per_extra_mixer_mb: %.2f MB\n",
                (median(rssEight) - median(rssOne)) / (kMixers - 1));
    return 0;
}
