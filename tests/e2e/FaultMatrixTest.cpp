// The tool against a misbehaving mixer: each scenario starts q48-sim with a fault and checks
// what the user ends up seeing and that nothing on disk or in the device was corrupted.
//
// Covered elsewhere and not repeated here: failed packet, not ready, ready for another image,
// stall mid-image and the link dropped during the restart (FirmwareE2eTest); a repeated import
// acknowledgement and a lost export packet (MemoryE2eTest); a silent DSP read-back (DspE2eTest).

#include "FaultFixture.h"

namespace q48::test {
namespace {

using Faults = FaultFixture;

QByteArray memoryExportFrame(int packet)
{
    const MemoryImage::Area *area = MemoryImage::areaOfPacket(packet);
    QByteArray frame(area->frameSize, char(packet));
    const char head[] = {0x01,        0x20, 0x03, char(area->frameSize & 0xFF), 0x00,
                         0x01,        0x00, 0x01, char(CMD_MEMORY_EXPORT),      char(area->subCode),
                         char(packet)};
    frame.replace(0, sizeof head, QByteArray(head, sizeof head));
    frame[frame.size() - 1] = char(kEndMark);
    return frame;
}

// A memory file the import accepts, written at `path`; returns its bytes.
QByteArray writeMemoryFile(const QString &path)
{
    QByteArray bytes("Q48MemoryExport-");
    for (int p = 1; p <= MemoryImage::kPacketCount; ++p)
        bytes += memoryExportFrame(p);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return bytes;
}

// --- Byte-stream faults: every transfer still arrives whole. ---------------------------------

class StreamFaults : public FaultFixture, public ::testing::WithParamInterface<const char *> {};

TEST_P(StreamFaults, ExportAndFirmwareRunArriveIntact)
{
    startSim({QStringLiteral("--fault"), QString::fromLatin1(GetParam())});
    makeCore();
    findAndConnect();

    prompts.saveAnswer = outPath(QStringLiteral("memory.ept"));
    ASSERT_TRUE(core->memory.memExptBtnClick());
    ASSERT_TRUE(waitFor([this] { return !exports.isEmpty(); })) << sim->output().toStdString();
    EXPECT_TRUE(exports[0].first.ok()) << exports[0].first.error.toStdString();
    EXPECT_TRUE(exports[0].second.isEmpty());

    program([this] { return run->isFinished(); }, 60000);
    EXPECT_EQ(outcomes, (QList<QPair<int, int>>{{0, 1}, {1, 1}, {2, 1}, {3, 1}}));
    EXPECT_EQ(display.led, 3);
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join('|').toStdString();

    const QJsonObject summary = stopSim();
    const QByteArray file = readWholeFile(outPath(QStringLiteral("memory.ept")));
    EXPECT_EQ(memorySummary(summary)[QStringLiteral("exportSha256")].toString(), sha256Hex(file.mid(16)));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(imageSummary(summary, i)[QStringLiteral("sha256")].toString(),
                  sha256Hex(expectedImage(lib->files[i])))
            << "image " << i;
}

INSTANTIATE_TEST_SUITE_P(Faults, StreamFaults, ::testing::Values("garbage:9", "split:2"),
                         [](const auto &info) { return std::string(info.index == 0 ? "Garbage" : "Split"); });

// --- The connection closed in the middle of a transfer. --------------------------------------

TEST_F(Faults, ClosedMidImageReleasesTheLinkAndSearchesAgain)
{
    startSim(args({"--fault", "close:2"}));
    makeCore();
    findAndConnect();

    program([this] { return core->link.activeLink() == nullptr; });
    expectLinkReleasedAndSearching();
    // Image 0 ends as not programmed, and no image is started on the lost link.
    ASSERT_TRUE(waitFor([this] { return !outcomes.isEmpty(); }, 10000));
    EXPECT_EQ(outcomes, (QList<QPair<int, int>>{{0, FW_RESULT_FAILED}}));
    EXPECT_FALSE(run->isFinished());
    EXPECT_NE(imageSummary(stopSim(), 0)[QStringLiteral("result")].toString(), QStringLiteral("done"));
}

TEST_F(Faults, ClosedMidExportWritesNoFile)
{
    startSim(args({"--fault", "close:12"}));
    makeCore();
    findAndConnect();
    const QString target = outPath(QStringLiteral("memory.ept"));
    prompts.saveAnswer = target;

    ASSERT_TRUE(core->memory.memExptBtnClick());
    expectLinkReleasedAndSearching();
    ASSERT_EQ(exports.size(), 1);
    EXPECT_EQ(exports[0].first.status, FileResult::Rejected);
    EXPECT_EQ(exports[0].second.size(), 18);
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList()) << "no file, not even a partial one";
}

TEST_F(Faults, ClosedMidImportLeavesTheFileAsItWas)
{
    startSim(args({"--fault", "close:7"}));
    makeCore();
    findAndConnect();
    const QString source = outPath(QStringLiteral("source.ept"));
    const QByteArray bytes = writeMemoryFile(source);
    ASSERT_FALSE(bytes.isEmpty());
    prompts.openAnswer = source;

    ASSERT_TRUE(core->memory.memImptBtnClick());
    expectLinkReleasedAndSearching();
    EXPECT_EQ(importsFinished, 1);
    EXPECT_EQ(lastImport.status, Outcome::LinkLost);
    EXPECT_EQ(readWholeFile(source), bytes);
    EXPECT_EQ(memorySummary(stopSim())[QStringLiteral("importedPackets")].toInt(), 7);
}

TEST_F(Faults, ClosedMidDspReadBackSavesNothing)
{
    startSim(args({"--fault", "close:50"}));
    makeCore();
    findAndConnect();

    core->dsp.DSPbtn1Click(0);
    expectLinkReleasedAndSearching();
    ASSERT_TRUE(waitFor([this] { return core->dsp.dspReady(); }, 8000));
    EXPECT_TRUE(prompts.messages().join('|').contains(QStringLiteral("lost during the DSP read-back")));
    EXPECT_FALSE(QFile::exists(core->dsp.dspFilePath(2)));
}

// --- Transfers that arrive wrong. -------------------------------------------------------------

TEST_F(Faults, StalledExportSavesNothingAndAfterReconnectingTheNextSucceeds)
{
    startSim(args({"--fault", "stall:10"}));
    makeCore();
    findAndConnect();
    prompts.saveAnswer = outPath(QStringLiteral("memory.ept"));

    ASSERT_TRUE(core->memory.memExptBtnClick());
    QTest::qWait(500);
    EXPECT_TRUE(exports.isEmpty());
    EXPECT_FALSE(QFile::exists(prompts.saveAnswer));
    EXPECT_TRUE(core->link.isLinkConnected());

    // The user gives up on the silent device: disconnect, and connect once it is found again.
    core->connection.connectButtonClick();
    ASSERT_EQ(core->link.activeLink(), nullptr);
    ASSERT_TRUE(waitFor([this] { return core->discovery.deviceFound(); }));
    core->connection.connectButtonClick();
    ASSERT_TRUE(waitFor([this] { return core->link.isLinkConnected(); }));
    // The export the disconnect ended was reported, and saved nothing.
    ASSERT_EQ(exports.size(), 1);
    EXPECT_EQ(exports[0].first.status, FileResult::Rejected);
    ASSERT_TRUE(core->memory.memExptBtnClick());
    ASSERT_TRUE(waitFor([this] { return exports.size() == 2; }));
    EXPECT_TRUE(exports[1].first.ok());
    const QJsonObject summary = stopSim();
    EXPECT_EQ(memorySummary(summary)[QStringLiteral("exportSha256")].toString(),
              sha256Hex(readWholeFile(prompts.saveAnswer).mid(16)));
}

TEST_F(Faults, WrongSizedExportPacketIsNamedAndNothingSaved)
{
    startSim(args({"--fault", "export-wrong-size:5"}));
    makeCore();
    findAndConnect();
    const QString target = outPath(QStringLiteral("memory.ept"));
    ASSERT_TRUE(writeMemoryFile(target).size() > 0);
    const QByteArray before = readWholeFile(target);
    prompts.saveAnswer = target;

    ASSERT_TRUE(core->memory.memExptBtnClick());
    ASSERT_TRUE(waitFor([this] { return !exports.isEmpty(); }));
    EXPECT_EQ(exports[0].first.status, FileResult::Rejected);
    // Export frames are taken by size without an end mark, so the short packet 5 borrows the
    // first byte of packet 6, and packet 6 is the one that never arrives whole.
    EXPECT_EQ(exports[0].second, QList<int>{6});
    ASSERT_EQ(prompts.messages().size(), 1);
    EXPECT_TRUE(prompts.messages()[0].contains(QStringLiteral("packet 6")))
        << prompts.messages()[0].toStdString();
    EXPECT_EQ(readWholeFile(target), before) << "the earlier export survives";
    EXPECT_TRUE(core->link.isLinkConnected());
}

TEST_F(Faults, OutOfOrderImportAcknowledgementNeverSendsAPacketTwiceOrOutOfRange)
{
    startSim(args({"--fault", "ooo-ack:4"}));
    makeCore();
    findAndConnect();
    const QString source = outPath(QStringLiteral("source.ept"));
    const QByteArray bytes = writeMemoryFile(source);
    prompts.openAnswer = source;

    ASSERT_TRUE(core->memory.memImptBtnClick());
    QTest::qWait(1000);
    EXPECT_TRUE(core->link.isLinkConnected());
    EXPECT_EQ(readWholeFile(source), bytes);
    QList<int> sent;
    for (const QJsonObject &f : sim->recordedFrames())
        if (f.value(QStringLiteral("command")).toInt() == CMD_MEMORY_IMPORT)
            sent << int(
                QByteArray::fromHex(f.value(QStringLiteral("hex")).toString().toLatin1()).at(kOffsetPayload));
    ASSERT_FALSE(sent.isEmpty());
    for (int i = 1; i < sent.size(); ++i)
        EXPECT_GT(sent[i], sent[i - 1]) << "packets go out in order, never repeated";
    EXPECT_LE(sent.last(), 30);
}

TEST_F(Faults, ShortPresetDataIsRefusedAndNoFileWritten)
{
    startSim(args({"--fault", "preset-wrong-size:1"}));
    makeCore();
    findAndConnect();
    QList<FileResult> saved;
    QObject::connect(&core->presets, &PresetCommands::presetFileSaved,
                     [&saved](const FileResult &r) { saved << r; });
    prompts.saveAnswer = outPath(QStringLiteral("preset.dat"));

    ASSERT_TRUE(core->presets.requestPreset(0, 1));
    QTest::qWait(1000); // the short frame may never be taken as a frame at all
    for (const FileResult &r : saved)
        EXPECT_FALSE(r.ok());
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList());
    EXPECT_TRUE(core->link.isLinkConnected());
}

TEST_F(Faults, DspReadBackWithGapsSavesNothingAndNamesTheMissingFrame)
{
    startSim(args({"--fault", "dsp-gaps:40"}));
    makeCore();
    findAndConnect();

    core->dsp.DSPbtn1Click(1);
    ASSERT_TRUE(waitFor([this] { return core->dsp.dspReady(); }));
    // Frames 40, 80, ..., 320 never came: the first gap ends the read-back.
    EXPECT_EQ(prompts.messages(),
              QStringList{QStringLiteral("The DSP read-back is incomplete: frame 40 of 322 did "
                                         "not arrive. Nothing was saved; read it again.")});
    EXPECT_FALSE(QFile::exists(core->dsp.dspFilePath(3)));
}

// --- Discovery against devices that only half answer. ---------------------------------------

class DiscoveryFaults : public FaultFixture, public ::testing::WithParamInterface<const char *> {};

TEST_P(DiscoveryFaults, DeviceIsNotTakenAndNothingBreaks)
{
    startSim({QString::fromLatin1(GetParam()).split(' ')});
    makeCore();
    core->startDiscovery();
    core->startProbingAndLoad();
    QTest::qWait(1500);
    EXPECT_FALSE(core->discovery.deviceFound());
    EXPECT_TRUE(core->discovery.foundDeviceList().isEmpty());
    core->connection.connectButtonClick();
    QTest::qWait(200);
    EXPECT_FALSE(core->link.isLinkConnected());
    EXPECT_FALSE(core->connection.ledActive());
    EXPECT_GT(stopSim()[QStringLiteral("searches")].toInt(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, DiscoveryFaults, ::testing::Values("--fault probe-silent", "--no-tcp"),
                         [](const auto &info) {
                             return std::string(info.index == 0 ? "SilentProbe" : "TcpRefused");
                         });

// --- The front end going away while the device still talks. ---------------------------------

TEST_F(Faults, FirmwareWindowClosedMidImageLeavesPacketsAnswered)
{
    // Paced requests hand control back to the test between packets. Unpaced, a loaded machine
    // can run all of image 0 inside one event-loop turn, and the reboot wait that follows keeps
    // the turn to the end of the run: the test never sees image 0 half done.
    startSim(args({"--fault", "stream-delay:10"}));
    makeCore({40000, 1026, 2, 3000});
    findAndConnect();
    program([this] { return display.progress >= 5; });
    run.reset(); // the user closes the window, and its run goes with it

    // The device goes on asking and is answered, up to the last packet of image 0.
    const auto lastPacketSent = [this] {
        for (const QJsonObject &f : sim->recordedFrames()) {
            const QByteArray b = QByteArray::fromHex(f.value(QStringLiteral("hex")).toString().toLatin1());
            if (f.value(QStringLiteral("command")).toInt() == CMD_FW_DATA_MAIN && b.size() > 11 &&
                b[11] == 39)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(waitFor(lastPacketSent, 10000));
    QTest::qWait(200);
    const QJsonObject summary = stopSim();
    EXPECT_EQ(imageSummary(summary, 0)[QStringLiteral("result")].toString(), QStringLiteral("done"));
    EXPECT_EQ(imageSummary(summary, 0)[QStringLiteral("sha256")].toString(),
              sha256Hex(expectedImage(lib->files[0])));
    EXPECT_TRUE(outcomes.isEmpty()) << "no window, no result";
}

TEST_F(Faults, ShutdownMidRunJoinsEverythingAndSendsNothingMore)
{
    startSim({});
    makeCore({3000, 1026, 2, 200000});
    findAndConnect();
    // Packets of image 3 that went out: packet 0 on the ready reply, then one per request.
    int image3Packets = 0;
    QObject::connect(&core->firmware, &FirmwareProgrammer::packetSent,
                     [&](int image, int, int) { image3Packets += image == 3; });
    program([this] { return core->firmware.dindex() == 3 && display.progress >= 3; }, 60000);

    core->shutdown();
    const int sentBeforeShutdown = image3Packets + 1;
    EXPECT_EQ(core->link.activeLink(), nullptr);
    EXPECT_FALSE(core->discovery.isSweepRunning());
    EXPECT_FALSE(core->discovery.isProbeTimerActive());
    EXPECT_TRUE(core->images.isCheckDone());
    presetRegistration.reset();
    run.reset();
    core.reset();
    // Once the simulator has ended its record is whole: it holds exactly what went out before
    // the shutdown, and nothing after.
    sim->stop();
    int recorded = 0;
    for (const QJsonObject &f : sim->recordedFrames())
        recorded += f.value(QStringLiteral("command")).toInt() == CMD_FW_DATA &&
                    f.value(QStringLiteral("subCode")).toInt() == 3;
    EXPECT_LE(recorded, sentBeforeShutdown);
    EXPECT_GT(recorded, 0);
    EXPECT_EQ(imageSummary(sim->summary(), 3)[QStringLiteral("result")].toString(),
              QStringLiteral("incomplete"));
}

// A test that dies never stops its simulators; they must end when their stdin pipe closes.
TEST(FaultSim, EndsWithItsSummaryWhenItsParentGoesAway)
{
    QTemporaryDir dir;
    const QString summary = dir.filePath(QStringLiteral("summary.json"));
    QProcess sim;
    sim.start(SimProcess::binaryPath(),
              {QStringLiteral("--tcp-port"), QStringLiteral("0"), QStringLiteral("--udp-port"),
               QStringLiteral("0"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
               QStringLiteral("--summary"), summary, QStringLiteral("--exit-with-parent")});
    ASSERT_TRUE(waitFor([&sim] { return sim.readAllStandardOutput().contains("ready") || !sim.isOpen(); }));
    sim.closeWriteChannel();
    const bool ended = sim.waitForFinished(5000);
    if (!ended)
        sim.kill();
    ASSERT_TRUE(ended);
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(summary));
}

} // namespace
} // namespace q48::test
