#pragma once
// The settings-file object: a text file of "[section]" headers and "name=value" lines, loaded whole
// when the object is made and written whole by UpdateFile. Section and key names match without regard
// to letter case; where a name occurs twice the first one counts and the later one is kept as it is.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "platform/rtl/TextEncoding.h"

struct TIniLine {
  bool IsKey = false;
  QString Name;   // the key name, or the whole text of a line without "="
  QString Value;  // key lines only
};

struct TIniSection {
  QString Name;
  std::vector<TIniLine> Lines;
};

struct TIniDocument {
  TTextEncoding Encoding = TTextEncoding::Utf8;
  std::vector<TIniSection> Sections;

  // Comments (";"), blank lines, lines before the first section and white space around names, values
  // and "=" are dropped. Raises EEncodingError for bytes that are not valid text.
  static TIniDocument Parse(const QByteArray& bytes);
  // Byte-order mark, then each section's header and lines and one empty line, every line ending in LF.
  QByteArray Serialize() const;
};

class TIniFile {
 public:
  // Loads the file; no file means no sections. Raises EEncodingError, or EFOpenError when the file
  // cannot be read (EFCreateError when it cannot be written either). A failed load touches nothing.
  explicit TIniFile(QString fileName);

  const QString& FileName() const { return fileName_; }
  const TIniDocument& Document() const { return document_; }

  bool SectionExists(const QString& section) const;
  bool ValueExists(const QString& section, const QString& ident) const;
  QString ReadString(const QString& section, const QString& ident, const QString& defaultValue) const;
  // Line breaks in the value become blanks: a value has to stay on its own line.
  void WriteString(const QString& section, const QString& ident, const QString& value);
  // The value read as TryStrToInt reads it; the default when it does not read.
  std::int32_t ReadInteger(const QString& section, const QString& ident, std::int32_t defaultValue) const;
  void WriteInteger(const QString& section, const QString& ident, std::int32_t value);

  // Writes the whole file, whether or not anything changed. Raises EFCreateError.
  void UpdateFile() const;

 private:
  const TIniSection* findSection(const QString& section) const;
  const TIniLine* findKey(const QString& section, const QString& ident) const;

  QString fileName_;
  TIniDocument document_;
};
