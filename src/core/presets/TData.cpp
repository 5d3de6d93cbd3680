/*
 * Keeps the mixer's preset slot names in one flat array of 16-byte entries, with each kind in its
 * own contiguous block located through kFirstSlot. Helpers write, validate and list these
 * fixed-width Latin-1 names. List replies are copied straight into the blocks, and presetLine
 * reads them back as numbered lines.
 */
#include "TData.h"

#include "presets/PresetKinds.h"

#include <cstring>

namespace q48 {

namespace {
// First slot of each kind's block: DSP Channel 0, GEQ after DSP Channel and DFX, ...
constexpr int kFirstSlot[kPresetKindCount] = {0, 48 + 104, 48, 48 + 104 + 48};
} // namespace

QString listNumber(int n)
{
    // Pads to three digits: 7 gives "007.", 42 gives "042." and 123 gives "123.".
    if (n >= 0 && n <= 9)
        return QString::asprintf("00%d.", n);
    if (n >= 10 && n <= 99)
        return QString::asprintf("0%d.", n);
    return QString::asprintf("%d.", n);
}

void putPaddedText(char *destination, const QString &text, int width)
{
    if (width <= 0)
        return;
    // The text is cut to width characters before conversion, so each character becomes one byte;
    // the min still bounds the copy.
    const QByteArray bytes = text.left(width).toLatin1();
    const int count = std::min<int>(bytes.size(), width);
    std::memcpy(destination, bytes.constData(), size_t(count));
    // The rest is filled with blanks, not zeros: "Bass" in 16 bytes is followed by 12 spaces.
    std::memset(destination + count, ' ', size_t(width - count));
}

QString textOfBytes(const char *bytes, int count)
{
    return QString::fromLatin1(bytes, count);
}

bool isPrintableLatin1(char16_t c)
{
    return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF);
}

QString presetNameError(const QString &name)
{
    for (const char32_t c : name.toUcs4()) {
        // Characters are checked before the length, so by the time size() is read every character
        // is a single UTF-16 unit and size() counts characters.
        if (c > 0xFF)
            return QStringLiteral("The name contains \"%1\", which the mixer cannot store; use Latin-1 "
                                  "characters only.")
                .arg(QString::fromUcs4(&c, 1));
        if (!isPrintableLatin1(char16_t(c)))
            return QStringLiteral("The name contains a control character; use letters, digits, blanks "
                                  "and punctuation only.");
    }
    if (name.size() > kPresetNameBytes)
        return QStringLiteral("The name has %1 characters; the mixer stores at most %2.")
            .arg(name.size())
            .arg(kPresetNameBytes);
    return {};
}

TData::TData()
{
    // Every block is then overwritten with the empty marker, which putPaddedText cuts to its first
    // 16 characters.
    presetNames.fill(0);
    for (int kind = 0; kind < kPresetKindCount; ++kind)
        clearPresetNames(kind);
}

void TData::clearPresetNames(int kind)
{
    for (int slot = 0; slot < slotCount(kind); ++slot)
        setPresetName(kind, slot, kEmptyPresetMarker);
}

void TData::setPresetName(int kind, int index, const QString &name)
{
    const std::span<char> block = presetBlock(kind);
    if (index < 0 || index >= slotCount(kind))
        return;
    putPaddedText(block.data() + index * kPresetNameBytes, name, kPresetNameBytes);
}

QString TData::presetLine(int index, int kind) const
{
    // Slots are listed from 1: index 0 becomes "001.".
    const QString number = listNumber(index + 1);
    if (index < 0 || index >= slotCount(kind))
        return number;
    return number + textOfBytes(presetBlock(kind).data() + index * kPresetNameBytes, kPresetNameBytes);
}

std::span<char> TData::presetBlock(int kind)
{
    if (!isPresetKind(kind))
        return {};
    // kFirstSlot counts slots, and multiplying by 16 gives the byte offset; slot 48 starts at byte
    // 768.
    return {presetNames.data() + kFirstSlot[kind] * kPresetNameBytes,
            size_t(slotCount(kind) * kPresetNameBytes)};
}

std::span<const char> TData::presetBlock(int kind) const
{
    if (!isPresetKind(kind))
        return {};
    return {presetNames.data() + kFirstSlot[kind] * kPresetNameBytes,
            size_t(slotCount(kind) * kPresetNameBytes)};
}

int TData::slotCount(int kind)
{
    return q48::slotCount(kind);
}

int TData::presetFrameLength(int kind, int utype)
{
    return q48::presetFrameLength(kind, utype);
}

} // namespace q48
