#pragma once
// The text encodings of the program's text files, told apart by their byte-order mark.
#include <QByteArray>
#include <QString>

enum class TTextEncoding { Utf8, Utf16LE, Utf16BE };

struct TDecodedText {
  TTextEncoding Encoding = TTextEncoding::Utf8;
  bool HadMark = false;
  QString Text;
};

// Skips a byte-order mark (EF BB BF, FF FE, FE FF; none means UTF-8) and decodes the rest strictly.
// Raises EEncodingError "No mapping for the Unicode character exists in the target multi-byte code
// page" when the rest is not valid text in that encoding.
TDecodedText DecodeText(const QByteArray& bytes);

// The encoding's byte-order mark followed by the text. A lone surrogate, which no encoding can hold,
// is written as U+FFFD so that the result always decodes again.
QByteArray EncodeText(const QString& text, TTextEncoding encoding);
