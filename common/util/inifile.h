#pragma once
// Read-only access to a Windows-style ini file, with the lookup rules of the Windows
// private-profile functions: names compared without regard to case, blanks around names
// and values ignored, a value in matching quotes unquoted, the first of duplicated sections
// and keys used. The file is read once, when the object is built.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QAnyStringView>

namespace corvane {

class IniFile {
public:
    // A missing or unreadable file behaves as an empty one.
    explicit IniFile(const QString &path);
    // Ini text as held in a file (UTF-8 with or without BOM, or Windows-1252/Latin-1).
    static IniFile fromBytes(const QByteArray &content);

    const QString &fileName() const { return fileName_; }

    QString readString(QAnyStringView section, QAnyStringView key,
                       const QString &defaultValue = QStringLiteral("Erro ao ler o valor")) const;
    bool sectionExists(QAnyStringView section) const;
    bool valueExists(QAnyStringView section, QAnyStringView key) const;

    // Bytes that are valid UTF-8 are decoded as such (a BOM is dropped); anything else is
    // read as Windows-1252, which is Latin-1 plus printable characters in 0x80-0x9F.
    static QString decode(const QByteArray &content);

private:
    IniFile() = default;
    void parse(const QString &text);
    const QString *find(QAnyStringView section, QAnyStringView key) const;

    QString fileName_;
    // Case-folded section name -> case-folded key -> value.
    QHash<QString, QHash<QString, QString>> sections_;
};

} // namespace corvane
