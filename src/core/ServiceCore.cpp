/*
 * Builds every feature around one shared link: each registers its packet handlers on the link's
 * dispatcher, and a link that comes up requests preset list 0. Members are built in header order,
 * so whatever one constructor receives already exists. Shutdown runs at most once, from the
 * destructor if not called before.
 */
#include "ServiceCore.h"

#include "UserPrompts.h"
#include "firmware/DataFolders.h"

namespace q48 {

ServiceCore::ServiceCore(UserPrompts &prompts, const Options &options, QObject *parent)
    : QObject(parent), link(prompts), images(&prompts), presetFiles(prompts, link.notifier()),
      memoryFiles(prompts), presets(link, link.notifier(), data, presetFiles),
      memory(link, link.notifier(), prompts, memoryImage, memoryFiles), firmware(link, prompts, images),
      dsp(link, link.watchdog(), prompts, options.outputDir),
      discovery(options.endpoints, options.discoveryTimings),
      connection(link, discovery, prompts, options.endpoints, [this] { presets.requestPresetList(0); }),
      m_prompts(prompts)
{
    // A failed resolve keeps the given folder but records why, which later refuses the version
    // file.
    m_libDir = DataFolders::resolveLibDir(options.libDir, &m_libDirError).value_or(options.libDir);
    Dispatcher &dispatcher = link.dispatcher();
    presets.registerHandlers(dispatcher);
    memory.registerHandlers(dispatcher);
    firmware.registerHandlers(dispatcher);
    dsp.registerHandlers(dispatcher);
    connection.setConnectTimeout(options.connectTimeoutMs);
}

ServiceCore::~ServiceCore()
{
    shutdown();
}

void ServiceCore::startDiscovery()
{
    discovery.startDiscovery();
}

void ServiceCore::startProbingAndLoad()
{
    discovery.startProbing();
    startImageCheck();
    loadVersionFile();
}

bool ServiceCore::loadVersionFile()
{
    // A mistyped folder is refused rather than created and filled with defaults.
    if (!m_libDirError.isEmpty()) {
        m_prompts.message(m_libDirError);
        return false;
    }
    const bool ok = q48::loadVersionFile(m_libDir, data, version, &m_prompts);
    // utype is handed on even when loading fails, keeping every feature on one value.
    setUtype(version.utype);
    return ok;
}

void ServiceCore::startImageCheck()
{
    images.startImageCheck(m_libDir);
}

void ServiceCore::setUtype(int utype)
{
    version.utype = utype;
    link.setUtype(utype);
    presetFiles.setUtype(utype);
    presets.setUtype(utype);
}

void ServiceCore::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    discovery.stop();
    images.stopCheck();
    // The connection releases first, so the link going down here is not taken as a lost link.
    connection.releaseLink();
    link.releaseLink();
}

} // namespace q48
