#pragma once

// Runs the real q48ctl beside the bench program as a child process and measures its wall time
// and peak resident memory (from wait4, so the figure is that one process's own).

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char **environ;

namespace q48::bench {

struct CtlRun {
    bool ok = false;
    double seconds = 0;
    double peakRssMb = 0;
};

// `prefix` goes before the program (e.g. {"taskset", "-c", "1"}); standard output and error are
// dropped.
inline CtlRun runCtl(const QStringList &arguments, const QStringList &prefix = {})
{
    std::vector<std::string> words;
    for (const QString &p : prefix)
        words.push_back(p.toStdString());
    words.push_back((QCoreApplication::applicationDirPath() + QStringLiteral("/q48ctl")).toStdString());
    for (const QString &a : arguments)
        words.push_back(a.toStdString());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    CtlRun run;
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = prefix.isEmpty()
                            ? posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                            : posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakRssMb = double(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// A lib folder with four image files of `bytes` each (plus the 2 bytes the loader drops).
class ImageFolder {
public:
    explicit ImageFolder(int bytes)
    {
        const char *ids[] = {"MB0126001505", "KB0122001505", "DA0120001505", "DB0120001505"};
        for (int i = 0; i < 4; ++i) {
            QFile file(QDir(m_dir.path()).filePath(QLatin1String(ids[i])));
            QByteArray data(bytes + 2, '\0');
            for (int k = 0; k < data.size(); ++k)
                data[k] = char((k * 31 + i) & 0x7F);
            m_ok = m_ok && file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
        }
    }
    bool ok() const { return m_ok; }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_ok = true;
};

} // namespace q48::bench
