/*
 * Registers the discovery options on a QCommandLineParser and turns their values into
 * DiscoveryEndpoints; separately checks an IPv4 address with an optional port as a person types
 * it. endpointsFromParser checks the options in a fixed order and reports only the first bad one.
 * On any failure it hands back the defaults rather than a mix of read and default values.
 */
#include "Endpoints.h"

#include <QCommandLineParser>
#include <QHostAddress>

namespace q48 {

namespace {

const QString kSearchAddress = QStringLiteral("search-address");
const QString kSearchPort = QStringLiteral("search-port");
const QString kUdpPort = QStringLiteral("udp-port");
const QString kTcpPort = QStringLiteral("tcp-port");
const QString kSerialPorts = QStringLiteral("serial-ports");

// A port option: 1..65535, or 0 where the option allows "any free port".
bool readPort(const QCommandLineParser &parser, const QString &name, bool allowZero, int *port,
              QString *error)
{
    // An option that is not given leaves *port as it was, so the field keeps its default.
    if (!parser.isSet(name))
        return true;
    const QString text = parser.value(name).trimmed();
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    const int lowest = allowZero ? 0 : 1;
    // With allowZero, "0" passes and means any free port; without it the lowest is 1. " 8000 " is
    // read as 8000 after trimming, while "70000" or "80a" fail.
    if (!ok || value < lowest || value > 65535) {
        *error = QStringLiteral("--%1: \"%2\" is not a port number (%3 to 65535).")
                     .arg(name, parser.value(name), QString::number(lowest));
        return false;
    }
    *port = value;
    return true;
}

} // namespace

void addEndpointOptions(QCommandLineParser &parser)
{
    parser.addOption({kSearchAddress,
                      QStringLiteral("IPv4 address the UDP search is sent to (default 255.255.255.255)."),
                      QStringLiteral("ADDR")});
    parser.addOption(
        {kSearchPort, QStringLiteral("UDP port the search is sent to (default 8000)."), QStringLiteral("N")});
    parser.addOption(
        {kUdpPort, QStringLiteral("Local UDP port for the search and its replies (default 8000, 0 = any)."),
         QStringLiteral("N")});
    parser.addOption(
        {kTcpPort, QStringLiteral("TCP port of the mixer (default 5000)."), QStringLiteral("N")});
    parser.addOption({kSerialPorts,
                      QStringLiteral("Comma-separated serial ports to sweep instead of the machine's own; "
                                     "an empty value sweeps none."),
                      QStringLiteral("LIST")});
}

DiscoveryEndpoints endpointsFromParser(const QCommandLineParser &parser, QString *error)
{
    DiscoveryEndpoints endpoints;
    QString problem;

    if (parser.isSet(kSearchAddress)) {
        const QString text = parser.value(kSearchAddress).trimmed();
        QHostAddress address;
        // Only IPv4 text is accepted, and it is stored in QHostAddress's normalized dotted form.
        if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol) {
            problem = QStringLiteral("--search-address: \"%1\" is not an IPv4 address.")
                          .arg(parser.value(kSearchAddress));
        } else {
            endpoints.searchAddress = address.toString();
        }
    }
    // Each later check runs only while no problem is recorded, so the message names the first bad
    // option.
    if (problem.isEmpty())
        readPort(parser, kSearchPort, false, &endpoints.searchPort, &problem);
    if (problem.isEmpty())
        readPort(parser, kUdpPort, true, &endpoints.udpPort, &problem);
    if (problem.isEmpty())
        readPort(parser, kTcpPort, false, &endpoints.tcpPort, &problem);
    if (problem.isEmpty() && parser.isSet(kSerialPorts)) {
        QStringList ports;
        // Blank pieces are dropped: "ttyS0, ,ttyUSB0" gives two ports. An empty value gives a set
        // but empty list, which sweeps nothing.
        for (const QString &part : parser.value(kSerialPorts).split(QLatin1Char(',')))
            if (!part.trimmed().isEmpty())
                ports << part.trimmed();
        endpoints.serialPorts = ports;
    }

    if (error)
        *error = problem;
    return problem.isEmpty() ? endpoints : DiscoveryEndpoints{};
}

bool parseIpv4WithPort(const QString &text, int defaultPort, QString *address, int *port, QString *error)
{
    const QString trimmed = text.trimmed();
    const QStringList parts = trimmed.split(QLatin1Char(':'));
    QString problem;
    int portValue = defaultPort;
    QHostAddress host;
    // Splitting on ':' rejects IPv6 text, since it has more than one colon.
    if (trimmed.isEmpty() || parts.size() > 2) {
        problem = QStringLiteral("Enter an IPv4 address, optionally followed by :port.");
    } else if (parts.first().count(QLatin1Char('.')) != 3 || !host.setAddress(parts.first()) ||
               host.protocol() != QAbstractSocket::IPv4Protocol) {
        // Four dotted numbers only: QHostAddress would also take "10.1" or "167772161".
        problem = QStringLiteral("\"%1\" is not an IPv4 address.").arg(parts.first());
    } else if (parts.size() == 2) {
        bool ok = false;
        portValue = parts.at(1).toInt(&ok, 10);
        if (!ok || portValue < 1 || portValue > 65535)
            problem = QStringLiteral("\"%1\" is not a port number (1 to 65535).").arg(parts.at(1));
    }
    if (error)
        *error = problem;
    // *address and *port are written only on success.
    if (!problem.isEmpty())
        return false;
    *address = host.toString();
    *port = portValue;
    return true;
}

} // namespace q48
