/*
 * Parses INI text into an ordered list of sections, each an ordered list of key and value pairs,
 * and writes it back. parse decodes the bytes, then walks the lines while keeping the index of the
 * current section. sectionIndex finds a section by name without regard to case or appends it, so a
 * repeated header adds to the first section. The readers scan case-insensitively, setValue updates
 * the first match or appends, and text quotes values that parse would otherwise change.
 */
#include "IniFile.h"

#include "files/FileAccess.h"

#include <QStringDecoder>

#include <limits>

namespace q48 {

namespace {

// Windows-1252 at 0x80..0x9F; the five unassigned bytes keep their code point, as Windows maps them.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// A file saved in the Windows ANSI code page is not valid UTF-8; it is read as Windows-1252.
QString decodeText(QByteArrayView bytes)
{
    static constexpr char kBom[] = "\xEF\xBB\xBF";
    if (bytes.startsWith(kBom))
        bytes = bytes.sliced(3);
    // Stateless keeps no bytes over between calls, so a sequence cut off at the end counts as an
    // error.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    text.clear();
    text.reserve(bytes.size());
    // In the fallback each byte becomes one character. Bytes 0x80..0x9F look up the table at b -
    // 0x80 (0x85 reads entry 5), and all other bytes keep their value as the code point.
    for (const char c : bytes) {
        const auto b = quint8(c);
        text += QChar(b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : char16_t(b));
    }
    return text;
}

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// One pair of matching quotes around a value is not part of it.
QString unquoted(const QString &value)
{
    // Both ends must carry the same quote: 'a' gives a, but 'a" is kept whole.
    if (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

// What is written must read back the same: blanks at either end or surrounding quotes would be
// dropped on reading, so such a value is written inside one more pair of quotes.
QString quotedForWriting(const QString &value)
{
    // A value that starts or ends with a blank, or one already wrapped like 'a', gets one more
    // pair of double quotes. parse then trims outside them and strips only that pair.
    if (value != value.trimmed() || unquoted(value) != value)
        return QLatin1Char('"') + value + QLatin1Char('"');
    return value;
}

} // namespace

bool IniFile::load(const QString &path, QString *error)
{
    QByteArray text;
    if (!FileAccess::readRegularFile(path, kMaxSize, &text, error))
        return false;
    parse(text);
    return true;
}

void IniFile::parse(const QByteArray &bytes)
{
    m_sections.clear();
    const QString text = decodeText(bytes);
    // The index stays -1 until the first section header, so key lines before any header are
    // ignored.
    int current = -1;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed(); // also drops the CR of CRLF
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const int close = line.indexOf(QLatin1Char(']'));
            // A header with no closing bracket is skipped and the current section stays; text
            // after the bracket is ignored.
            if (close > 0)
                current = sectionIndex(line.mid(1, close - 1).trimmed());
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // eq <= 0 skips lines without '=' and lines that start with it.
        if (eq <= 0 || current < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = unquoted(line.mid(eq + 1).trimmed());
        if (key.isEmpty())
            continue;
        // The first occurrence of a key wins, as with the Windows profile functions.
        bool seen = false;
        QList<Entry> &entries = m_sections[current].entries;
        for (const Entry &entry : entries)
            seen = seen || entry.key.compare(key, Qt::CaseInsensitive) == 0;
        if (!seen)
            entries.append({key, value});
    }
}

QByteArray IniFile::text() const
{
    QString out;
    for (const Section &section : m_sections) {
        // A blank line separates sections, and a section with no entries still gets its header.
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        out += QLatin1Char('[') + section.name + QStringLiteral("]\n");
        for (const Entry &entry : section.entries)
            out += entry.key + QLatin1Char('=') + quotedForWriting(entry.value) + QLatin1Char('\n');
    }
#ifdef Q_OS_WIN
    out.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
#endif
    // Written as UTF-8 without a BOM, which decodeText reads back as UTF-8.
    return out.toUtf8();
}

bool IniFile::save(const QString &path, QString *error) const
{
    return FileAccess::writeWholeFile(path, text(), error);
}

const IniFile::Entry *IniFile::find(const QString &section, const QString &key) const
{
    for (const Section &s : m_sections) {
        if (s.name.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        for (const Entry &entry : s.entries)
            if (entry.key.compare(key, Qt::CaseInsensitive) == 0)
                return &entry;
    }
    return nullptr;
}

int IniFile::sectionIndex(const QString &name)
{
    for (int i = 0; i < m_sections.size(); ++i)
        if (m_sections[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    m_sections.append({name, {}});
    return int(m_sections.size()) - 1;
}

bool IniFile::contains(const QString &section, const QString &key) const
{
    return find(section, key) != nullptr;
}

QString IniFile::value(const QString &section, const QString &key, const QString &defaultValue) const
{
    const Entry *entry = find(section, key);
    return entry ? entry->value : defaultValue;
}

qint64 IniFile::longValue(const QString &section, const QString &key, qint64 defaultValue) const
{
    const Entry *entry = find(section, key);
    if (!entry)
        return defaultValue;
    bool ok = false;
    // A value that is not a whole base-10 number, such as 12abc, fails here and gives the default.
    const qint64 number = entry->value.toLongLong(&ok, 10);
    return ok ? number : defaultValue;
}

int IniFile::intValue(const QString &section, const QString &key, int defaultValue) const
{
    // A number beyond int counts as no number.
    const qint64 number = longValue(section, key, defaultValue);
    // Example: 3000000000 parses as a qint64 but exceeds int, so defaultValue is returned.
    return number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max() ? int(number)
                                                                                                     : defaultValue;
}

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    // Creates the section when it is missing, so setValue on a new name appends both the section
    // and the key.
    Section &s = m_sections[sectionIndex(section)];
    for (Entry &entry : s.entries) {
        if (entry.key.compare(key, Qt::CaseInsensitive) == 0) {
            entry.value = value;
            return;
        }
    }
    s.entries.append({key, value});
}

void IniFile::setIntValue(const QString &section, const QString &key, int value)
{
    setValue(section, key, QString::number(value));
}

} // namespace q48
