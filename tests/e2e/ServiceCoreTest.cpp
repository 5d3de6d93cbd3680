/*
 * Starts a q48-sim and drives a whole ServiceCore against it, as the main window does: UDP search
 * on loopback finds the simulator, the connect button opens TCP, and the link coming up reads the
 * preset name lists by itself. The options aim every endpoint at the simulator, list no serial
 * ports and shorten the search and probe timings, so the test finishes within seconds.
 */
#include "ServiceCore.h"
#include "FakePrompts.h"
#include "SimProcess.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace q48;

namespace {

// The composed core, as the main window drives it: find the simulator, connect, and the name
// lists arrive by themselves.
TEST(ServiceCore, FindsConnectsAndReadsTheNameListsOverTcp)
{
    test::SimProcess sim;
    ASSERT_TRUE(sim.start()) << qPrintable(sim.errorString());

    QTemporaryDir lib;
    test::FakePrompts prompts;
    ServiceCore::Options options;
    options.endpoints.searchAddress = QStringLiteral("127.0.0.1");
    options.endpoints.searchPort = sim.udpPort();
    options.endpoints.udpPort = 0;
    options.endpoints.tcpPort = sim.tcpPort();
    options.endpoints.serialPorts = QStringList();
    options.discoveryTimings.searchIntervalMs = 100;
    options.discoveryTimings.probeTickMs = 50;
    options.discoveryTimings.probeSpacingMs = 100;
    options.libDir = lib.path();
    ServiceCore core(prompts, options);

    core.startDiscovery();
    core.startProbingAndLoad();
    QSignalSpy found(&core.discovery, &Discovery::deviceFoundChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return core.discovery.deviceFound(); }, 10000));
    EXPECT_EQ(core.discovery.foundDeviceList(), QStringList{QStringLiteral("127.0.0.1")});
    EXPECT_EQ(core.discovery.linkKind(), 1);

    QSignalSpy listsRead(&core.presets, &PresetCommands::listsRead);
    core.connection.connectButtonClick();
    ASSERT_TRUE(listsRead.wait(10000));
    EXPECT_EQ(core.connection.caption(), QStringLiteral("Disconnect"));
    EXPECT_TRUE(core.connection.ledActive());
    // Connecting writes Ver.ini into the library folder.
    EXPECT_TRUE(QFile::exists(lib.filePath(QStringLiteral("Ver.ini"))));

    const QList<QJsonObject> frames = sim.recordedFrames();
    QList<int> listRequests;
    for (const QJsonObject &f : frames)
        if (f.value(QStringLiteral("command")).toInt() == CMD_PRESET_LIST)
            listRequests << f.value(QStringLiteral("subCode")).toInt();
    // Four name-list requests go out, once each, with sub-codes 1 to 4 in order.
    EXPECT_EQ(listRequests, (QList<int>{1, 2, 3, 4}));

    core.shutdown();
    EXPECT_FALSE(core.link.isLinkConnected());
}

} // namespace
