#include "../presets/FileTestSupport.h"
#include "files/FileAccess.h"
#include "firmware/CArrayExport.h"
#include "firmware/ImageStore.h"
#include "firmware/IniFile.h"
#include "presets/MemoryFiles.h"
#include "presets/MemoryImage.h"
#include "presets/PresetFiles.h"

#include <QFileInfo>

#include <chrono>
#include <functional>
#include <future>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace q48;
using namespace q48::test;

namespace {

// One reader per kind of input file; each refuses `path` or not, with the text the user sees.
struct Refusal {
    bool refused = false;
    QString message;
};

class LocalFilesTest : public FileFixture {
protected:
    QString lib = path("lib");

    // Where each kind's input lies: the image and Ver.ini have fixed names, the others are chosen.
    QString inputPath(const QString &kind) const
    {
        if (kind == "image")
            return ImageStore::imagePath(lib, 0);
        if (kind == "Ver.ini")
            return lib + "/Ver.ini";
        return path("input." + kind);
    }

    Refusal readAs(const QString &kind, const QString &file)
    {
        prompts.openAnswer = file;
        if (kind == "Ver.ini") {
            IniFile ini;
            QString error;
            const bool ok = ini.load(file, &error);
            return {!ok, error};
        }
        if (kind == "image") {
            ImageStore store;
            const bool ok = store.loadImage(lib, 0);
            return {!ok, store.failure};
        }
        if (kind == "sDsp") {
            PresetFiles files(prompts, notifier);
            const FileResult r = files.readPresetFile(0);
            return {!r.ok(), r.error};
        }
        if (kind == "ept") {
            MemoryFiles files(prompts);
            MemoryImage image;
            const FileResult r = files.readMemoryFile(image);
            return {!r.ok(), r.error};
        }
        const QString out = path("out");
        QDir().mkpath(out);
        const bool ok = exportCArray(0, prompts, out) != "0";
        const QStringList written = QDir(out).entryList(QDir::Files | QDir::Hidden);
        EXPECT_TRUE(written.isEmpty()) << written.join(' ').toStdString();
        return {!ok, prompts.messages().value(0)};
    }

    // Runs the read on a worker: a reader that waits on the pipe is released by closing the
    // pipe's other end, so a regression fails the test instead of hanging it.
    Refusal readBounded(const QString &kind, const QString &file, int pipeFd)
    {
        auto done = std::async(std::launch::async, [&] { return readAs(kind, file); });
        const bool inTime = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (pipeFd >= 0)
            ::close(pipeFd);
        EXPECT_TRUE(inTime) << kind.toStdString() << ": the read did not come back";
        return done.get();
    }
};

TEST_F(LocalFilesTest, PipesFoldersDevicesAndHugeFilesAreRefusedAtOnce)
{
    const QStringList kinds{"Ver.ini", "image", "sDsp", "ept", "bin"};
    const QStringList inputs{"pipe", "folder", "/dev/zero", "2 GiB sparse file"};
    for (const QString &kind : kinds) {
        for (const QString &input : inputs) {
            SCOPED_TRACE((kind + " as " + input).toStdString());
            QDir().mkpath(lib);
            const QString file = inputPath(kind);
            int pipeFd = -1;
            if (input == "pipe") {
                ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
                // Holding the other end keeps a wrongful open from blocking.
                pipeFd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_NONBLOCK);
            } else if (input == "folder") {
                ASSERT_TRUE(QDir().mkpath(file));
            } else if (input == "/dev/zero") {
                ASSERT_TRUE(QFile::link("/dev/zero", file));
            } else {
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                ASSERT_TRUE(f.resize(qint64(2) * 1024 * 1024 * 1024));
            }
            window.events.clear();
            const Refusal r = readBounded(kind, file, pipeFd);
            EXPECT_TRUE(r.refused);
            EXPECT_TRUE(r.message.contains(QDir::toNativeSeparators(file))) << r.message.toStdString();
            // Only a file of the wrong size is a preset of the wrong kind; a pipe is not a preset.
            EXPECT_EQ(window.events.isEmpty(), input != "2 GiB sparse file" || kind != "sDsp");
            prompts.asked.clear();
            QFile::remove(file);
            QDir(file).removeRecursively();
        }
    }
}

TEST_F(LocalFilesTest, SaveKeepsPermissionsAndLeavesNothingBeside)
{
    const QString target = path("fTrelk_LPC1820_APP.cpp");
    writeFile(target, "old");
    ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QFileDevice::Permissions before = QFileInfo(target).permissions();
    writeFile(path("input.bin"), "\x01\xAB");

    prompts.openAnswer = path("input.bin");
    ASSERT_EQ(exportCArray(0, prompts, dir.path()), path("input.bin"));
    EXPECT_TRUE(readFile(target).contains("0x01,0xAB,"));
    EXPECT_EQ(QFileInfo(target).permissions(), before);
    EXPECT_EQ(filesInDir(), QStringList({"fTrelk_LPC1820_APP.cpp", "input.bin"}));

    // A pipe in the way is refused, not written into (which would wait for a reader for ever).
    const QString pipe = path("pipe.ept");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QString error;
    EXPECT_FALSE(FileAccess::writeWholeFile(pipe, "x", &error));
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(pipe))) << error.toStdString();
}

TEST_F(LocalFilesTest, RunKilledMidSaveLeavesTheOldFileAsItWas)
{
    const QString target = path("DSP1.bin");
    writeFile(target, "previous image");
    ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QFileDevice::Permissions before = QFileInfo(target).permissions();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Passing 4 KiB stops the write half-way; the process then dies by SIGTERM right there.
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGXFSZ, [](int) { std::raise(SIGTERM); });
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        FileAccess::writeWholeFile(target, QByteArray(256 * 1024, 'n'), nullptr);
        ::_exit(0);
    }
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 3000 && ended == 0; ++i) { // 30 s at most
        ended = ::waitpid(child, &status, WNOHANG);
        if (ended == 0)
            ::usleep(10000);
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the saving process did not end";
    }
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(readFile(target), "previous image");
    EXPECT_EQ(QFileInfo(target).permissions(), before);
    EXPECT_EQ(filesInDir(), QStringList{"DSP1.bin"});
}

} // namespace
#endif
