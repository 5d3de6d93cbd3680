#pragma once

#include "SimProcess.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QDeadlineTimer>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <memory>

namespace q48::test {

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;

    // Every stdout line as a JSON object; a line that is not one fails the test.
    QList<QJsonObject> json() const
    {
        QList<QJsonObject> list;
        for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
            EXPECT_TRUE(doc.isObject()) << "not JSON: " << line.toStdString();
            list << doc.object();
        }
        return list;
    }
};

// Runs the real q48ctl against a q48-sim on loopback, with a lib folder of its own.
class CliFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<SimProcess> sim;
    // What q48ctl runs with; a test sets TERM or the logging rules here.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    // --lib must name an existing folder; Ver.ini is written into it on the first run.
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(lib()));
        // A developer's own rules would change what q48ctl prints.
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
    }

    static QString ctlPath() { return QStringLiteral(Q48_BIN_DIR "/q48ctl"); }
    QString lib() const { return dir.filePath(QStringLiteral("lib")); }
    QString file(const QString &name) const { return dir.filePath(name); }

    void startSim(const QStringList &args = {}, bool serial = false)
    {
        sim = std::make_unique<SimProcess>(args);
        if (serial)
            sim->enableSerial();
        ASSERT_TRUE(sim->start()) << sim->errorString().toStdString();
    }

    QStringList device() const
    {
        return {QStringLiteral("--device"), QStringLiteral("127.0.0.1:%1").arg(sim->tcpPort()),
                QStringLiteral("--lib"), lib()};
    }

    // Bounded: the process is killed if it outlives the wait.
    CliRun run(const QStringList &args, int timeoutMs = 60000, const QString &stderrFile = {})
    {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.setProcessEnvironment(env);
        if (!stderrFile.isEmpty())
            process.setStandardErrorFile(stderrFile);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(ctlPath(), args);
        CliRun result;
        if (!process.waitForStarted(10000))
            return result;
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished(5000);
            ADD_FAILURE() << "q48ctl did not finish: " << args.join(QLatin1Char(' ')).toStdString();
            return result;
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // q48ctl with its standard error on a pseudo-terminal, as a person at a terminal sees it;
    // `err` holds every byte drawn there. Bounded: exitCode stays -1 if it did not finish.
    // `term` is what the terminal says it can do (TERM).
    CliRun runOnTerminal(const QStringList &args, const QString &term = QStringLiteral("xterm"),
                         int timeoutMs = 60000)
    {
        CliRun result;
        int master = -1, slave = -1;
        char name[128] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return result;
        }
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        QProcess process;
        process.setWorkingDirectory(dir.path());
        QProcessEnvironment environment = env;
        environment.insert(QStringLiteral("TERM"), term);
        process.setProcessEnvironment(environment);
        process.setStandardErrorFile(QString::fromLatin1(name));
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(ctlPath(), args);
        QByteArray seen;
        const QDeadlineTimer deadline(timeoutMs);
        bool finished = false;
        while (!deadline.hasExpired() && !finished) {
            finished = process.waitForFinished(20);
            char buffer[4096];
            for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
                seen.append(buffer, n);
        }
        if (!finished) {
            process.kill();
            process.waitForFinished(5000);
            ADD_FAILURE() << "q48ctl did not finish: " << args.join(QLatin1Char(' ')).toStdString();
        }
        close(slave);
        close(master);
        if (finished)
            result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(seen);
        return result;
    }

    // Four small images of the given sizes in the lib folder.
    void writeImages(int size = 5000)
    {
        QDir().mkpath(lib());
        const char *ids[] = {"MB0126001505", "KB0122001505", "DA0120001505", "DB0120001505"};
        for (int i = 0; i < 4; ++i) {
            QByteArray bytes(size, '\0');
            for (int k = 0; k < size; ++k)
                bytes[k] = char((k * 31 + i * 7) & 0xFF);
            QFile f(QDir(lib()).filePath(QLatin1String(ids[i])));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
    }

    QList<QJsonObject> framesWithCommand(int command) const
    {
        QList<QJsonObject> list;
        for (const QJsonObject &f : sim->recordedFrames())
            if (f.value(QStringLiteral("command")).toInt() == command)
                list << f;
        return list;
    }
};

} // namespace q48::test
