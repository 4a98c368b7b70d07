/*
 * Tests the INI document reader and writer and the TIniFile accessors. Every line ending is read,
 * while comments, blank lines and lines before the first section are dropped. Names and values are
 * trimmed, and the document is written back in one form: LF endings with a blank line after each
 * section. Bytes invalid in their detected encoding raise EEncodingError, while UTF-8 and both
 * UTF-16 byte orders survive a round trip unchanged. TIniFile finds sections and keys regardless
 * of case.
 */
#include <gtest/gtest.h>

#include "platform/rtl/IniFiles.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Parsing and then serializing shows in one call both what the reader keeps and the form the
// writer uses.
QByteArray roundTrip(const QByteArray& bytes) {
  return TIniDocument::Parse(bytes).Serialize();
}

}  // namespace

TEST(IniDocument, ReadsLinesAndWritesThemInOneForm) {
  struct Case {
    const char* why;
    QByteArray in, out;
  };
  // Even an empty input is written with the leading mark, so the expected outputs all begin with
  // it.
  const Case cases[] = {
      {"empty file", "", "\xEF\xBB\xBF"},
      {"mark alone", "\xEF\xBB\xBF", "\xEF\xBB\xBF"},
      {"CR LF, LF and CR all end lines", "[a]\r\nk=1\nl=2\rm=3", "\xEF\xBB\xBF[a]\nk=1\nl=2\nm=3\n\n"},
      {"comments, blank lines and lines before the first section go", "x=1\n;c\n\n[a]\n;k=2\n  \nk=3\n",
       "\xEF\xBB\xBF[a]\nk=3\n\n"},
      {"control characters and blanks trimmed around names, values and \"=\"",
       "\t[ a b ]\x01\n \x1f k \t= v 1 \x0b\n", "\xEF\xBB\xBF[a b]\nk=v 1\n\n"},
      {"only the first \"=\" splits", "[a]\nk = x=y = z\n=v\n", "\xEF\xBB\xBF[a]\nk=x=y = z\n=v\n\n"},
      {"bare lines stay", "[a]\n  just text  \n", "\xEF\xBB\xBF[a]\njust text\n\n"},
      {"brackets at both ends make a header, even around \"=\"", "[a]\n[b=c]\n[]\n[\n",
       "\xEF\xBB\xBF[a]\n\n[b=c]\n\n[]\n[\n\n"},
      {"a second mark is text", "\xEF\xBB\xBF\xEF\xBB\xBF[a]\n[b]\n", "\xEF\xBB\xBF[b]\n\n"},
  };
  // The second check makes the written form a fixed point: reading it again changes nothing.
  for (const auto& c : cases) {
    EXPECT_EQ(roundTrip(c.in), c.out) << c.why;
    EXPECT_EQ(roundTrip(c.out), c.out) << c.why << " (written form reads back the same)";
  }
}

TEST(IniDocument, RejectsBytesThatAreNotTextInTheirEncoding) {
  const QByteArray bad[] = {
      "\x80",                                         // continuation without a start
      "\xC0\x80",                                     // overlong
      "\xE0\x9F\xBF",                                 // overlong three-byte form
      "\xED\xA0\x80",                                 // a surrogate
      "\xF4\x90\x80\x80",                             // above U+10FFFF
      "\xF8\x88\x80\x80\x80",                         // five-byte form
      "[a]\nk=\xE2\x82",                              // cut short at the end
      "\xEF\xBB\xBF\xFF",                             // after a UTF-8 mark
      "\xFF\xFE\x41",                                 // odd number of UTF-16 bytes
      QByteArrayLiteral("\xFF\xFE\x00\xD8\x41\x00"),  // high surrogate without its partner
      QByteArrayLiteral("\xFE\xFF\xDC\x00"),          // low surrogate alone
  };
  // ADD_FAILURE fires only when Parse returns without throwing, and the hex dump names the
  // offending input.
  for (const QByteArray& bytes : bad) {
    try {
      TIniDocument::Parse(bytes);
      ADD_FAILURE() << bytes.toHex().data();
    } catch (const EEncodingError& e) {
      EXPECT_EQ(
          e.Message(),
          QStringLiteral("No mapping for the Unicode character exists in the target multi-byte code page"));
    }
  }
}

TEST(IniDocument, KeepsEachEncodingAndEveryCharacter) {
  // The text holds a character outside the BMP, which is a surrogate pair in UTF-16, and an
  // embedded NUL, so neither may cut or break decoding.
  const QString text = QStringLiteral("[s\u00e9ction]\nk\u00e9y=\u20ac \U0001F600 \u0000 end\n\n");
  const QByteArray le = EncodeText(text, TTextEncoding::Utf16LE);
  const QByteArray be = EncodeText(text, TTextEncoding::Utf16BE);
  // The leading bytes FF FE and FE FF are what select little- and big-endian UTF-16 on reading.
  EXPECT_TRUE(le.startsWith("\xFF\xFE"));
  EXPECT_TRUE(be.startsWith("\xFE\xFF"));
  for (const QByteArray& bytes : {EncodeText(text, TTextEncoding::Utf8), le, be}) {
    EXPECT_EQ(roundTrip(bytes), bytes);
    EXPECT_EQ(DecodeText(bytes).Text, text);
  }
  // No encoding holds a lone surrogate: it is written as U+FFFD so that the file still reads.
  const QString lone = QString(QChar(0xD800)) + u'x';
  // The expected bytes are the mark, the UTF-8 form of U+FFFD, then "x".
  EXPECT_EQ(EncodeText(lone, TTextEncoding::Utf8), QByteArray("\xEF\xBB\xBF\xEF\xBF\xBDx"));
  EXPECT_EQ(DecodeText(EncodeText(lone, TTextEncoding::Utf16BE)).Text, QStringLiteral("\uFFFDx"));
}

TEST(IniFile, FindsNamesWithoutRegardToCaseAndWritesTheCallersSpelling) {
  // The path has no file, so the document starts with no sections and nothing is read from disk.
  TIniFile ini(QStringLiteral("/nonexistent-folder-for-ini-tests/x.ini"));  // no file: no sections
  EXPECT_FALSE(ini.SectionExists(QStringLiteral("A")));
  ini.WriteString(QStringLiteral("Sect"), QStringLiteral("Key"), QStringLiteral("1"));
  ini.WriteString(QStringLiteral("SECT"), QStringLiteral("key"), QStringLiteral("2"));
  ini.WriteInteger(QStringLiteral("sect"), QStringLiteral("Num"), -7);
  EXPECT_TRUE(ini.ValueExists(QStringLiteral("sEcT"), QStringLiteral("KEY")));
  EXPECT_EQ(ini.ReadString(QStringLiteral("sect"), QStringLiteral("KEY"), QString()), QStringLiteral("2"));
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Sect"), QStringLiteral("num"), 0), -7);
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Sect"), QStringLiteral("missing"), 5), 5);
  // The section keeps the spelling of its first write ("Sect"), while the key takes the spelling
  // of the latest write ("key"). The two case-variant writes of Key therefore hold one entry,
  // whose value is 2.
  EXPECT_EQ(ini.Document().Serialize(), QByteArray("\xEF\xBB\xBF[Sect]\nkey=2\nNum=-7\n\n"));
}
