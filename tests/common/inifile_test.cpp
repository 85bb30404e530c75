/*
 * Checks the INI reader's lookup rules: section and key names match without regard to case, values
 * are trimmed and lose one pair of matching quotes, comment lines and lines without '=' are
 * skipped, and only the first occurrence of a section or key counts. A missing file, section or
 * key yields the default. Each file is written into the fixture's temporary folder, and the
 * encoding cases also go through fromBytes, so reading from disk and from memory must agree.
 */
#include "common/util/inifile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvane {
namespace {

class IniFileTest : public testing::Test {
protected:
    // Each call truncates and rewrites the same file name, so a test that writes twice reads only
    // the latest content; a failed open is recorded but does not stop the test.
    QString write(const QByteArray &content)
    {
        const QString path = dir_.filePath(QStringLiteral("CorvanePDV.ini"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }

    QTemporaryDir dir_;
};

// The value readString returns when no default is passed, as the missing-key cases expect.
const QString kDefault = QStringLiteral("Erro ao ler o valor");

TEST_F(IniFileTest, LooksUpLikeThePrivateProfileFunctions)
{
    const IniFile ini(write(
        "orphan=before any section\r\n"
        "; server=commented\r\n"
        "[Local]\r\n"
        "# port=commented\r\n"
        "  server = 127.0.0.1  \r\n"
        "Port=5432\r\n"
        "user_name=\"postgres\"\r\n"
        "password=' a b '\r\n"
        "database=\r\n"
        "mismatch=\"abc'\r\n"
        "single=\"\r\n"
        "inner=a \"b\" c\r\n"
        "formula=a=b\r\n"
        "line without equals\r\n"
        "SERVER=second\r\n"
        "\r\n"
        "[ Retag ]\r\n"
        "server_remoto = remoto\r\n"
        "[LOCAL]\r\n"
        "extra=in a repeated section\r\n"));

    struct Case {
        const char *section;
        const char *key;
        const char *expected;   // nullptr: the default
    };
    // A null expected value means the lookup must fall back to kDefault, so an absent key stays
    // distinguishable from a present empty one such as database.
    const Case cases[] = {
        {"Local", "server", "127.0.0.1"},    // trimmed; the first of two keys wins
        {"LOCAL", "SERVER", "127.0.0.1"},    // names without regard to case
        {"local", "port", "5432"},
        {"Local", "user_name", "postgres"},  // quotes dropped
        {"Local", "password", " a b "},      // blanks inside quotes kept
        {"Local", "database", ""},           // present but empty: not the default
        {"Local", "mismatch", "\"abc'"},
        {"Local", "single", "\""},
        {"Local", "inner", "a \"b\" c"},
        {"Local", "formula", "a=b"},
        {"retag", "Server_Remoto", "remoto"},
        {"Local", "orphan", nullptr},
        {"Local", "; server", nullptr},
        {"Local", "line without equals", nullptr},
        {"Local", "extra", nullptr},         // only the first [Local] is read
        {"Local", "missing", nullptr},
        {"Missing", "server", nullptr},
        {"Retag", "server", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.section << "/" << c.key);
        EXPECT_EQ(ini.readString(c.section, c.key),
                  c.expected ? QString::fromLatin1(c.expected) : kDefault);
    }
    // An explicit third argument replaces kDefault for a missing key.
    EXPECT_EQ(ini.readString("Local", "missing", QStringLiteral("x")), "x");
    EXPECT_TRUE(ini.valueExists(u"local", u"DATABASE"));
    // The key exists only in the second [LOCAL] block, so valueExists follows the same
    // first-section rule as readString.
    EXPECT_FALSE(ini.valueExists(u"Local", u"extra"));
    EXPECT_TRUE(ini.sectionExists(u"RETAG"));
    EXPECT_FALSE(ini.sectionExists(u"Jasper"));
}

TEST_F(IniFileTest, MissingFileGivesTheDefault)
{
    const IniFile ini(dir_.filePath(QStringLiteral("absent.ini")));
    EXPECT_EQ(ini.readString(u"Local", u"server"), kDefault);
    EXPECT_FALSE(ini.sectionExists(u"Local"));
}

TEST_F(IniFileTest, ReadsUtf8AndWindowsCodePageFiles)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *expected;   // UTF-8
    };
    const Case cases[] = {
        {"Latin-1, CRLF", QByteArray("[Local]\r\ncidade=S\xE3o Paulo\r\n"), "São Paulo"},
        {"UTF-8 with BOM, LF", QByteArray("\xEF\xBB\xBF[Local]\ncidade=S\xC3\xA3o Paulo\n"), "São Paulo"},
        {"UTF-8, CR only", QByteArray("[Local]\rcidade=Jo\xC3\xA3o\r"), "João"},
        {"Windows-1252", QByteArray("[Local]\ncidade=\x80 \x93x\x94 \xE7\n"), "€ “x” ç"},
        {"Latin-1 with BOM", QByteArray("\xEF\xBB\xBF[Local]\ncidade=S\xE3o\n"), "São"},
        {"no final line end", QByteArray("[Local]\ncidade=fim"), "fim"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The same bytes go through the file and through fromBytes with differently cased names;
        // text that is not valid UTF-8 is expected back as Windows-1252, even after a UTF-8
        // byte-order mark.
        EXPECT_EQ(IniFile(write(c.bytes)).readString(u"local", u"CIDADE"), QString::fromUtf8(c.expected));
        EXPECT_EQ(IniFile::fromBytes(c.bytes).readString(u"Local", u"cidade"), QString::fromUtf8(c.expected));
    }
}

} // namespace
} // namespace corvane
