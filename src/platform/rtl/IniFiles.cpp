/*
 * Loads a settings file into a document of sections, each holding key lines and other lines in
 * file order, and writes it back. The constructor reads the bytes once, and Parse decodes them and
 * splits them into sections. Lookups go through findIn and findKeyIn, which answer the first match
 * of a name without regard to case. WriteString and WriteInteger change only the document in
 * memory. Nothing reaches the disk until UpdateFile serializes the whole document in the encoding
 * it was read with.
 */
#include "platform/rtl/IniFiles.h"

#include <utility>

#include "platform/rtl/FileIO.h"
#include "platform/rtl/NumberConvert.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Every code of U+0020 or below counts as white space at the ends of lines, names and values.
QStringView trimmed(QStringView text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && text[begin].unicode() <= 0x20) ++begin;
  while (end > begin && text[end - 1].unicode() <= 0x20) --end;
  return text.sliced(begin, end - begin);
}

// Qt's case-insensitive comparison, so "Main" and "MAIN" name the same section or key.
bool sameName(QStringView a, QStringView b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// First section or key line of a name, const or not as the container is.
template <typename Sections>
auto findIn(Sections& sections, const QString& name) -> decltype(&sections.front()) {
  for (auto& s : sections)
    if (sameName(s.Name, name)) return &s;
  return nullptr;
}

// Only key lines match, so a line without "=" whose text equals ident is passed over.
template <typename Lines>
auto findKeyIn(Lines& lines, const QString& ident) -> decltype(&lines.front()) {
  for (auto& l : lines)
    if (l.IsKey && sameName(l.Name, ident)) return &l;
  return nullptr;
}

// Calls line for each line of text, cut at CR LF, LF or CR.
template <typename Fn>
void forEachLine(QStringView text, Fn line) {
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c != u'\r' && c != u'\n') continue;
    line(text.sliced(start, i - start));
    // CR followed by LF is one break; without the skip, "a\r\nb" would also yield an empty line
    // between "a" and "b".
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  // A last line without a break is still delivered, and text ending in a break yields no empty
  // trailing line.
  if (start < text.size()) line(text.sliced(start));
}

}  // namespace

TIniDocument TIniDocument::Parse(const QByteArray& bytes) {
  TDecodedText decoded = DecodeText(bytes);
  TIniDocument doc;
  doc.Encoding = decoded.Encoding;
  forEachLine(decoded.Text, [&doc](QStringView raw) {
    const QStringView line = trimmed(raw);
    // Trimming comes first, so "  ; note" is dropped as a comment too.
    if (line.isEmpty() || line.front() == u';') return;
    // Both brackets are needed: "[a" is read as a key or plain line instead. "[ Main ]" gives the
    // name "Main". A repeated header makes a second section, which lookups never reach.
    if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
      doc.Sections.push_back({trimmed(line.sliced(1, line.size() - 2)).toString(), {}});
      return;
    }
    // Lines before the first header have no section to go into and are lost.
    if (doc.Sections.empty()) return;
    // The first "=" splits the line, so "a=b=c" gives the name "a" and the value "b=c".
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) {
      doc.Sections.back().Lines.push_back({false, line.toString(), {}});
    } else {
      doc.Sections.back().Lines.push_back(
          {true, trimmed(line.first(eq)).toString(), trimmed(line.sliced(eq + 1)).toString()});
    }
  });
  return doc;
}

QByteArray TIniDocument::Serialize() const {
  QString text;
  for (const TIniSection& section : Sections) {
    // Header, lines, then a blank line, so a parse followed by a serialize keeps sections apart
    // even if the source had no blank lines.
    text += u'[' + section.Name + QStringLiteral("]\n");
    for (const TIniLine& line : section.Lines) {
      text += line.Name;
      // The spaces that Parse trimmed around "=" are not written back.
      if (line.IsKey) text += u'=' + line.Value;
      text += u'\n';
    }
    text += u'\n';
  }
  return EncodeText(text, Encoding);
}

TIniFile::TIniFile(QString fileName) : fileName_(std::move(fileName)) {
  std::optional<QByteArray> bytes;
  try {
    bytes = ReadFileIfExists(fileName_);
  } catch (const EFOpenError&) {
    CheckFileWritable(fileName_);  // a file that cannot be written either reports that instead
    // When the write check passes, the original EFOpenError goes on to the caller.
    throw;
  }
  // document_ is set only after Parse succeeds, so an EEncodingError leaves the object unbuilt.
  if (bytes) document_ = TIniDocument::Parse(*bytes);
}

const TIniSection* TIniFile::findSection(const QString& section) const {
  return findIn(document_.Sections, section);
}

const TIniLine* TIniFile::findKey(const QString& section, const QString& ident) const {
  const TIniSection* s = findSection(section);
  return s ? findKeyIn(s->Lines, ident) : nullptr;
}

bool TIniFile::SectionExists(const QString& section) const {
  return findSection(section) != nullptr;
}

bool TIniFile::ValueExists(const QString& section, const QString& ident) const {
  return findKey(section, ident) != nullptr;
}

QString TIniFile::ReadString(const QString& section, const QString& ident,
                             const QString& defaultValue) const {
  const TIniLine* line = findKey(section, ident);
  return line ? line->Value : defaultValue;
}

void TIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
  QString oneLine = value;
  // "a\r\nb" becomes "a  b", with two blanks.
  oneLine.replace(u'\r', u' ').replace(u'\n', u' ');
  TIniSection* s = findIn(document_.Sections, section);
  if (s == nullptr) {
    // A missing section is appended after all existing ones.
    document_.Sections.push_back({section, {}});
    s = &document_.Sections.back();
  }
  if (TIniLine* line = findKeyIn(s->Lines, ident)) {
    // The stored name takes the caller's spelling, so writing "KEY" over "key" changes the case in
    // the file.
    line->Name = ident;
    line->Value = std::move(oneLine);
  } else {
    s->Lines.push_back({true, ident, std::move(oneLine)});
  }
}

std::int32_t TIniFile::ReadInteger(const QString& section, const QString& ident,
                                   std::int32_t defaultValue) const {
  const TIniLine* line = findKey(section, ident);
  std::int32_t value = 0;
  // TryStrToInt sets value only on success, so an empty or malformed value gives defaultValue.
  return line && TryStrToInt(line->Value, value) ? value : defaultValue;
}

void TIniFile::WriteInteger(const QString& section, const QString& ident, std::int32_t value) {
  WriteString(section, ident, QString::number(value));
}

void TIniFile::UpdateFile() const {
  ReplaceFileContents(fileName_, document_.Serialize());
}
