// Two mixers answer the search: q48ctl names both, refuses to change one it was not told to,
// and says which one a reading command took.

#include "CliFixture.h"

#include "link/CommandCodes.h"

#include <QUdpSocket>

using namespace q48;
using namespace q48::test;

namespace {

// Two simulators: `sim`, started by startSim() and reached over the LAN, and `serialSim`, started
// with --no-udp and --no-tcp and reached only over its pty. Each test sees both answer the same
// search.
class CliSeveralMixers : public CliFixture {
protected:
    void SetUp() override
    {
        CliFixture::SetUp();
        // search(), tcpLine() and linkFrames() read `sim`, so it has to be running before any test
        // body runs.
        startSim();
        // Without UDP or TCP this one cannot answer the UDP search or a --device connection. Only
        // the serial sweep of --serial-ports finds it.
        serialSim =
            std::make_unique<SimProcess>(QStringList{QStringLiteral("--no-udp"), QStringLiteral("--no-tcp")});
        serialSim->enableSerial();
        ASSERT_TRUE(serialSim->start()) << serialSim->errorString().toStdString();
    }

    // The search reaches the LAN simulator; the sweep, the other one's port.
    QStringList search(const QString &udpPort = QStringLiteral("0")) const
    {
        // Only the UDP search port, the TCP port and the serial path are given, and no --device or
        // --serial, so q48ctl has to find the mixers itself. `udpPort` is "0" unless a test passes
        // a port it holds.
        return {QStringLiteral("--search-address"),
                QStringLiteral("127.0.0.1"),
                QStringLiteral("--search-port"),
                QString::number(sim->udpPort()),
                QStringLiteral("--udp-port"),
                udpPort,
                QStringLiteral("--tcp-port"),
                QString::number(sim->tcpPort()),
                QStringLiteral("--serial-ports"),
                serialSim->serialPath(),
                QStringLiteral("--timeout"),
                QStringLiteral("10"),
                QStringLiteral("--lib"),
                lib()};
    }

    // Frames either simulator got beyond discovery's probes.
    int linkFrames() const
    {
        // Discovery sends UDP search frames and CMD_PROBE frames, so both are skipped. A count of
        // 0 means no command went past discovery on either mixer.
        int count = 0;
        for (const SimProcess *s : {sim.get(), serialSim.get()})
            for (const QJsonObject &f : s->recordedFrames())
                if (f.value(QStringLiteral("link")).toString() != QLatin1String("udp") &&
                    f.value(QStringLiteral("command")).toInt() != CMD_PROBE)
                    ++count;
        return count;
    }

    // The line discover prints for each mixer, and the name an error uses for it.
    QString tcpLine() const { return QStringLiteral("tcp 127.0.0.1:%1").arg(sim->tcpPort()); }
    QString serialLine() const { return QStringLiteral("serial ") + serialSim->serialPath(); }

    std::unique_ptr<SimProcess> serialSim;
};

TEST_F(CliSeveralMixers, DiscoverNamesEveryMixerWithOrWithoutAll)
{
    // The plain search and --all with a shorter --timeout must both end with the same two lines.
    for (const QStringList &extra :
         {QStringList{},
          QStringList{QStringLiteral("--all"), QStringLiteral("--timeout"), QStringLiteral("4")}}) {
        const CliRun found = run(QStringList{QStringLiteral("discover")} + search() + extra);
        ASSERT_EQ(found.exitCode, 0) << found.err.toStdString();
        QStringList lines = found.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Sorted before comparing, so the order the two mixers answer in does not change the
        // result.
        lines.sort();
        EXPECT_EQ(lines, (QStringList{serialLine(), tcpLine()}))
            << extra.join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(CliSeveralMixers, WriteCommandsRefuseAndReadingOnesSayWhichTheyTook)
{
    // A write with --yes that names no mixer while two answer.
    const CliRun refused =
        run(QStringList{QStringLiteral("presets"), QStringLiteral("delete"), QStringLiteral("--kind"),
                        QStringLiteral("geq"), QStringLiteral("--slot"), QStringLiteral("1"),
                        QStringLiteral("--yes")} +
            search());
    // Exit code 3, with both mixers listed and --device and --serial suggested as the way to pick
    // one.
    EXPECT_EQ(refused.exitCode, 3) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(tcpLine()) && refused.err.contains(serialLine()))
        << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(QLatin1String("--device")) &&
                refused.err.contains(QLatin1String("--serial")))
        << refused.err.toStdString();
    // The refusal comes before any connection, so neither simulator records a frame.
    EXPECT_EQ(linkFrames(), 0) << "nothing reaches either mixer";

    // The same search for a read goes ahead. It says on stderr how many answered and that the
    // first was used, and it still prints its result.
    const CliRun listed = run(QStringList{QStringLiteral("presets"), QStringLiteral("list"),
                                          QStringLiteral("--kind"), QStringLiteral("geq")} +
                              search());
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    EXPECT_TRUE(listed.err.contains(QLatin1String("2 mixers answered"))) << listed.err.toStdString();
    EXPECT_TRUE(listed.err.contains(QLatin1String("Using the first"))) << listed.err.toStdString();
    EXPECT_FALSE(listed.out.isEmpty());

    // Naming one is enough for a write.
    const CliRun named =
        run(QStringList{QStringLiteral("presets"), QStringLiteral("delete"), QStringLiteral("--kind"),
                        QStringLiteral("geq"), QStringLiteral("--slot"), QStringLiteral("1"),
                        QStringLiteral("--yes"), QStringLiteral("--serial"), serialSim->serialPath()} +
            search());
    EXPECT_EQ(named.exitCode, 0) << named.err.toStdString();
}

TEST_F(CliSeveralMixers, ABusySearchPortIsSaidAndTheSerialSweepGoesOn)
{
    // DontShareAddress keeps the port held for the whole run, so q48ctl's own bind to it fails.
    // Port 0 lets the system pick a free one.
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::DontShareAddress));
    const CliRun found =
        run(QStringList{QStringLiteral("discover")} + search(QString::number(holder.localPort())));
    ASSERT_EQ(found.exitCode, 0) << found.err.toStdString();
    EXPECT_TRUE(found.err.contains(QStringLiteral("UDP port %1 is in use").arg(holder.localPort())))
        << found.err.toStdString();
    // The busy port is reported once. stdout holds only the serial mixer, because the sweep still
    // ran and the UDP search found nothing.
    EXPECT_EQ(found.err.count(QLatin1String("UDP port")), 1);
    EXPECT_EQ(found.out.trimmed(), serialLine());
}

} // namespace
