// Reading DSP firmware back from q48-sim into DSP1.bin, over TCP and over its serial link.

#include "FirmwareE2eFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace q48::test {
namespace {

// Adds a DSP read-back over the fixture's link; its output folder is a fresh temporary directory,
// so the checks for DSP1.bin never see a file left by another test.
class DspE2e : public FirmwareE2eFixture {
protected:
    QTemporaryDir out;
    std::unique_ptr<DspReadback> dsp;

    void openDsp()
    {
        // Each test calls this after connectLink, and registering on the dispatcher is what routes
        // the read-back frames to this object.
        dsp = std::make_unique<DspReadback>(core, core.exchanges(), core.watchdog(), prompts, out.path());
        dsp->registerHandlers(core.dispatcher());
    }
};

TEST_P(DspE2e, ReadBackOf322PacketsBecomesDsp1Bin)
{
    startSim({});
    connectLink();
    openDsp();

    dsp->DSPbtn1Click(0);
    EXPECT_FALSE(dsp->dspReady());
    // The read-back clears dspReady while it runs; the 30 s wait is only a ceiling.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dsp->dspReady(); }, 30000));
    EXPECT_EQ(prompts.messages(), QStringList({QStringLiteral("Receiver Data over!")}));
    EXPECT_EQ(dsp->progress(), DspReadback::kProgressMaximum);
    EXPECT_FALSE(core.watchdog().isRunning());

    QFile file(QDir(out.path()).filePath(QStringLiteral("DSP1.bin")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // 322 packets of 256 bytes make 82432 bytes, plus the two-byte CRLF checked next.
    EXPECT_EQ(content.size(), 82434);
    EXPECT_TRUE(content.endsWith("\r\n"));

    const QJsonArray reads = stopSim()[QStringLiteral("dsp")].toArray();
    ASSERT_EQ(reads.size(), 1);
    EXPECT_EQ(reads[0][QStringLiteral("subCode")].toInt(), 2);
    // The simulator hashes only the data it sent, so the trailing CRLF is chopped off before
    // comparing.
    EXPECT_EQ(reads[0][QStringLiteral("sha256")].toString(), sha256Hex(content.chopped(2)));
}

TEST_P(DspE2e, WatchdogGivesUpOnASilentDevice)
{
    // Silent from the start, or after 100 packets: either way no file, and the button works again.
    for (const QString &fault : {QStringLiteral("stall:100"), QStringLiteral("probe-silent")}) {
        SCOPED_TRACE(fault.toStdString());
        // The probe-silent fault only silences TCP, so the serial instance skips that case.
        if (fault == QStringLiteral("probe-silent") && serial())
            continue; // silences TCP connections only
        // Cleared on each pass, so the message check sees only this fault's prompt.
        prompts.asked.clear();
        startSim({QStringLiteral("--fault"), fault});
        connectLink();
        openDsp();
        // A 100 ms watchdog makes the give-up quick.
        core.watchdog().setInterval(100);

        dsp->DSPbtn1Click(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dsp->dspReady(); }, 30000));
        EXPECT_EQ(prompts.messages(), QStringList({QStringLiteral("No reponsed ,please recall once")}));
        EXPECT_FALSE(core.watchdog().isRunning());
        // With stall:100, the 100 packets that came (100 × 256 = 25600 bytes) stay in memory, yet
        // nothing is written to disk.
        EXPECT_EQ(dsp->dspData().size(), fault.startsWith(QLatin1String("stall")) ? 100 * 256 : 0);
        EXPECT_FALSE(QFile::exists(QDir(out.path()).filePath(QStringLiteral("DSP1.bin"))));
        stopSim();
    }
}

// Runs every test once over TCP and once over serial.
INSTANTIATE_TEST_SUITE_P(Links, DspE2e, ::testing::Values(int(LinkCore::TcpLink), int(LinkCore::SerialLink)),
                         firmwareLinkName);

} // namespace
} // namespace q48::test
