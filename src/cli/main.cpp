/*
 * Creates the Qt application, then returns whatever the command-line runner makes of its
 * arguments.
 */
#include "CliRunner.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("q48ctl"));
    return q48::runCommandLine(QCoreApplication::arguments());
}
