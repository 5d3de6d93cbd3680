/*
 * Turns the program's arguments into StartOptions, using the same discovery options as the
 * command-line tool through addEndpointOptions and endpointsFromParser. Checking runs in a fixed
 * order (parse errors, help or version, stray arguments, endpoints, lib folder, output folder) and
 * stops at the first problem. Each problem is gathered in one string and reported at the end, so
 * every failure leaves the function by the same path.
 */
#include "StartOptions.h"

#include "firmware/DataFolders.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

namespace q48 {

// Nothing comes back in two cases: help or version, which fill only `helpText`, and a problem,
// which fills only `error`; the caller tells them apart by which text was set.
std::optional<StartOptions> parseStartOptions(const QStringList &arguments, QString *error, QString *helpText)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Q48 mixer service tool: firmware update and presets."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption engineering(QStringLiteral("engineering"),
                                         QStringLiteral("Show the DSP read-back and C-array export page."));
    parser.addOption(engineering);
    const QCommandLineOption lib(
        QStringLiteral("lib"),
        QStringLiteral("Folder of Ver.ini and the firmware images (default: lib beside "
                       "the program, else the per-user data folder)."),
        QStringLiteral("dir"));
    parser.addOption(lib);
    const QCommandLineOption outputDir(
        QStringLiteral("output-dir"),
        QStringLiteral("Folder for DSP read-backs and C-array files (default: beside the program when "
                       "lib is there, else Documents)."),
        QStringLiteral("dir"));
    parser.addOption(outputDir);
    addEndpointOptions(parser);

    QString problem;
    // parse() rather than process(): process() would print and exit the program itself, while this
    // way the caller decides what to show.
    if (!parser.parse(arguments)) {
        problem = parser.errorText();
    } else if (parser.isSet(help) || parser.isSet(version)) {
        // A null `helpText` drops the text, but the result is still nothing, so the program does
        // not start.
        if (helpText)
            *helpText = parser.isSet(help) ? parser.helpText()
                                           : QCoreApplication::applicationName() + QLatin1Char(' ') +
                                                 QCoreApplication::applicationVersion();
        return std::nullopt;
    } else if (!parser.positionalArguments().isEmpty()) {
        // Only the first stray argument is named; "q48 a b" reports "Unexpected argument: a".
        problem = QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().constFirst());
    }

    StartOptions options;
    if (problem.isEmpty()) {
        options.engineering = parser.isSet(engineering);
        options.libDir = parser.value(lib);
        options.outputDir = parser.value(outputDir);
        options.endpoints = endpointsFromParser(parser, &problem);
        // After the endpoints: their parser overwrites the error text, also with an empty one.
        if (problem.isEmpty())
            DataFolders::resolveLibDir(options.libDir, &problem);
        // An empty folder skips the check. QFileInfo::isDir is false also for a path that does not
        // exist, so a missing folder and a file are rejected alike.
        if (problem.isEmpty() && !options.outputDir.isEmpty() && !QFileInfo(options.outputDir).isDir())
            problem = QStringLiteral("Not a folder: %1").arg(options.outputDir);
    }
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return std::nullopt;
    }
    return options;
}

} // namespace q48
