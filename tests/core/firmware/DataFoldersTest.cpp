#include "firmware/DataFolders.h"
#include "FakePrompts.h"
#include "ServiceCore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace q48;

namespace {

// A given --lib must exist: a typing mistake is refused with the reason, and nothing is created.
TEST(DataFolders, GivenLibFolderMustExist)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("lib"));
    ASSERT_TRUE(QDir().mkpath(existing));
    const QString file = dir.filePath(QStringLiteral("Ver.ini"));
    QFile(file).open(QIODevice::WriteOnly);
    const QString missing = dir.filePath(QStringLiteral("lbi"));

    const struct {
        QString requested;
        bool accepted;
        const char *reason;
    } cases[] = {
        {existing, true, ""},
        {missing, false, "does not exist"},
        {file, false, "is not a folder"},
    };
    for (const auto &c : cases) {
        QString error;
        const std::optional<QString> chosen = DataFolders::resolveLibDir(c.requested, &error);
        EXPECT_EQ(chosen.has_value(), c.accepted) << c.requested.toStdString();
        if (c.accepted)
            EXPECT_EQ(*chosen, c.requested);
        else
            EXPECT_TRUE(error.contains(QLatin1String(c.reason)) &&
                        error.contains(QDir::toNativeSeparators(c.requested)))
                << error.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// The test programs run from the build tree, whose lib folder makes it a portable copy: the
// defaults stay beside the executable and never reach the user's own folders.
TEST(DataFolders, BuildTreeKeepsItsFilesBesideTheExecutable)
{
    ASSERT_TRUE(DataFolders::isPortable());
    QString error;
    EXPECT_EQ(DataFolders::resolveLibDir(QString(), &error), DataFolders::besideExecutable());
    EXPECT_EQ(DataFolders::defaultOutputDir(), QCoreApplication::applicationDirPath());
}

// The core refuses a missing folder when it would read Ver.ini, instead of creating it with a
// default Ver.ini; the user is told which folder.
TEST(DataFolders, CoreRefusesAMissingLibFolder)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("nope"));
    test::FakePrompts prompts;
    ServiceCore::Options options;
    options.libDir = missing;
    options.endpoints.serialPorts = QStringList();
    ServiceCore core(prompts, options);
    EXPECT_FALSE(core.libDirError().isEmpty());
    EXPECT_FALSE(core.loadVersionFile());
    ASSERT_EQ(prompts.messages().size(), 1);
    EXPECT_TRUE(prompts.messages()[0].contains(QLatin1String("nope"))) << prompts.messages()[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing));
}

} // namespace
