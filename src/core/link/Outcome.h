#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace q48 {

// The exchanges the tool runs with the mixer, at most one at a time on a link.
enum class ExchangeKind {
    None,
    NameLists,
    PresetRead,
    PresetWrite,
    MemoryExport,
    MemoryImport,
    FirmwareImage,
    DspReadback,
};

// How an exchange ended. The front ends act on these values, never on message texts.
struct Outcome {
    enum Status {
        Done,
        Refused,    // the device reported a failure
        NotReady,   // the device did not accept the start
        TimedOut,   // no progress before the step's deadline
        LinkLost,   // the link went down during the exchange
        Stalled,    // the device kept asking without reading what was sent
        Incomplete, // parts are missing; see `missing`
        Unexpected, // the device answered with something other than what was asked for
        FileError,  // the data arrived but could not be saved
        Cancelled,  // another exchange took the link over
    };

    ExchangeKind exchange = ExchangeKind::None;
    Status status = Done;
    // Where it ended: the packet, frame or list kind the exchange was at, and how many there are.
    int step = 0;
    int total = 0;
    // Which image, preset kind or DSP code the exchange was about; -1 when none.
    int subject = -1;
    QList<int> missing;
    // For the user: what happened and what state the mixer may be in. Empty when done.
    QString message;

    bool ok() const { return status == Done; }
};

} // namespace q48

Q_DECLARE_METATYPE(q48::Outcome)
