/*
 * Builds a two-level map from ini text and answers lookups from it. The constructor or fromBytes
 * turns raw bytes into text with decode, and parse then fills sections_ once. readString,
 * sectionExists and valueExists all pass their names through fold, so a lookup matches a stored
 * name whatever its case and surrounding blanks. No member function changes the map after
 * construction.
 */
#include "common/util/inifile.h"

#include <QFile>
#include <QStringDecoder>

namespace corvane {

namespace {

// The one lookup form for section and key names: trimmed and case-folded, so " Geral " and "GERAL"
// reach the same entry.
QString fold(QAnyStringView name) { return name.toString().trimmed().toCaseFolded(); }

// Windows-1252 characters at 0x80-0x9F; 0 where the code page leaves the byte undefined
// (kept as the Latin-1 control character).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// Drops one pair of matching single or double quotes around the whole value.
QString unquote(QString value)
{
    // At least two characters are needed, so a lone quote is kept. "'abc'" becomes abc, but
    // "'abc\"" stays as it is because the two ends differ.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'')
        && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

} // namespace

IniFile::IniFile(const QString &path) : fileName_(path)
{
    QFile file(path);
    // When open fails, sections_ stays empty and every lookup returns its default or false.
    if (file.open(QIODevice::ReadOnly))
        parse(decode(file.readAll()));
}

IniFile IniFile::fromBytes(const QByteArray &content)
{
    IniFile ini;
    ini.parse(decode(content));
    return ini;
}

QString IniFile::decode(const QByteArray &content)
{
    QByteArrayView bytes(content);
    // The UTF-8 byte order mark is dropped before decoding, so it can never become part of the
    // first section name.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // The whole buffer is judged in one call. A single invalid sequence anywhere sends the entire
    // file to the Latin-1 path below.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // Latin-1 maps each byte to the code point of the same value. Only 0x80-0x9F then need
    // remapping, and a zero table entry leaves that character as it is.
    text = QString::fromLatin1(bytes);
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80 && u <= 0x9F && kCp1252High[u - 0x80] != 0)
            c = QChar(kCp1252High[u - 0x80]);
    }
    return text;
}

void IniFile::parse(const QString &content)
{
    QString text = content;
    // CRLF is replaced before lone CR, so a Windows line end counts as one break and an old-style
    // CR still ends a line.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');

    QHash<QString, QString> *section = nullptr;   // null outside a section or in a repeated one
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.front() == u';' || line.front() == u'#')
            continue;
        if (line.front() == u'[') {
            // The last ']' closes the name, so "[a]b]" names a]b. A header with no ']' is ignored,
            // and the lines after it still go to the previous section.
            const qsizetype close = line.lastIndexOf(u']');
            if (close < 0)
                continue;
            const QString name = fold(line.sliced(1, close - 1));
            // Only the first section of a name is looked at, as Windows does.
            section = sections_.contains(name) ? nullptr : &sections_[name];
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // A result of 0 means the line starts with '=', which would give an empty key, so that
        // line is skipped too.
        if (section == nullptr || equals <= 0)
            continue;   // no section yet, or a line without a key and '='
        const QString key = fold(line.first(equals));
        // Only the first value of a repeated key in the section counts.
        if (key.isEmpty() || section->contains(key))
            continue;
        section->insert(key, unquote(line.sliced(equals + 1).trimmed().toString()));
    }
}

const QString *IniFile::find(QAnyStringView section, QAnyStringView key) const
{
    const auto s = sections_.constFind(fold(section));
    if (s == sections_.cend())
        return nullptr;
    const auto k = s->constFind(fold(key));
    // The pointer points into sections_. It stays valid while the object lives and is read
    // straight away by readString and valueExists.
    return k == s->cend() ? nullptr : &*k;
}

QString IniFile::readString(QAnyStringView section, QAnyStringView key, const QString &defaultValue) const
{
    const QString *value = find(section, key);
    return value ? *value : defaultValue;
}

bool IniFile::sectionExists(QAnyStringView section) const
{
    return sections_.contains(fold(section));
}

bool IniFile::valueExists(QAnyStringView section, QAnyStringView key) const
{
    return find(section, key) != nullptr;
}

} // namespace corvane
