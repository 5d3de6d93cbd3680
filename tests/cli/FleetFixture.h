#pragma once

#include "CliFixture.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

#include <vector>

namespace q48::test {

// Several q48-sim instances, each on loopback ports of its own or on its own pty, and q48ctl
// run against all of them at once.
class FleetFixture : public CliFixture {
protected:
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::vector<bool> serial;

    // One simulator per entry of `args`; those marked in `overPty` are reached over their pty.
    void startSims(const QList<QStringList> &args, const QList<bool> &overPty = {})
    {
        for (qsizetype i = 0; i < args.size(); ++i) {
            sims.push_back(std::make_unique<SimProcess>(args.at(i)));
            serial.push_back(overPty.value(i, false));
            if (serial.back())
                sims.back()->enableSerial();
            ASSERT_TRUE(sims.back()->start()) << sims.back()->errorString().toStdString();
        }
    }

    // --device or --serial for every simulator, and the lib folder.
    QStringList targets() const
    {
        QStringList list;
        for (size_t i = 0; i < sims.size(); ++i)
            list << (serial[i] ? QStringLiteral("--serial") : QStringLiteral("--device"))
                 << (serial[i] ? sims[i]->serialPath()
                               : QStringLiteral("127.0.0.1:%1").arg(sims[i]->tcpPort()));
        return list << QStringLiteral("--lib") << lib();
    }

    // The mixer's name in the view and the JSON, and what {device} becomes for it.
    QString name(size_t i) const
    {
        return serial[i] ? sims[i]->serialPath() : QStringLiteral("127.0.0.1:%1").arg(sims[i]->tcpPort());
    }
    QString fileName(size_t i) const
    {
        return serial[i] ? QStringLiteral("ttyQ48") : QStringLiteral("127.0.0.1_%1").arg(sims[i]->tcpPort());
    }
    QStringList names() const
    {
        QStringList list;
        for (size_t i = 0; i < sims.size(); ++i)
            list << name(i);
        return list;
    }

    int framesOf(size_t i, int command) const
    {
        int count = 0;
        for (const QJsonObject &f : sims[i]->recordedFrames())
            count += f.value(QStringLiteral("command")).toInt() == command;
        return count;
    }

    // The summary objects of a --json run, by mixer name.
    static QMap<QString, QJsonObject> summaries(const CliRun &r)
    {
        QMap<QString, QJsonObject> map;
        for (const QJsonObject &o : r.json())
            if (o.value(QStringLiteral("summary")).toBool())
                map.insert(o.value(QStringLiteral("device")).toString(), o);
        return map;
    }
};

} // namespace q48::test
