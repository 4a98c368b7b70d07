/*
 * Converts between the bytes of a text file and QString. DecodeText picks the encoding from the
 * byte-order mark and hands the rest to a strict decoder, which raises EEncodingError through
 * raiseNoMapping on the first bad sequence. EncodeText always writes a mark, and walks the code
 * points through forEachCodePoint so lone surrogates go out as U+FFFD.
 */
#include "platform/rtl/TextEncoding.h"

#include "platform/rtl/SysUtils.h"

namespace {

[[noreturn]] void raiseNoMapping() {
  throw EEncodingError(
      QStringLiteral("No mapping for the Unicode character exists in the target multi-byte code page"));
}

// Input shorter than the mark never matches.
bool startsWith(const QByteArray& bytes, const char* mark, qsizetype length) {
  return bytes.size() >= length && bytes.left(length) == QByteArray(mark, length);
}

void appendCodePoint(QString& out, char32_t cp) {
  // Code points above U+FFFF take a surrogate pair in QString.
  if (cp >= 0x10000) {
    out.append(QChar::highSurrogate(cp));
    out.append(QChar::lowSurrogate(cp));
  } else {
    out.append(QChar(static_cast<char16_t>(cp)));
  }
}

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF, no cut-off tail.
QString decodeUtf8(const char* p, qsizetype n) {
  QString out;
  // Each input byte yields at most one UTF-16 unit, since four bytes make at most two, so n units
  // always suffice.
  out.reserve(n);
  const auto byte = [p](qsizetype i) { return static_cast<unsigned char>(p[i]); };
  for (qsizetype i = 0; i < n;) {
    const unsigned b0 = byte(i);
    if (b0 < 0x80) {
      out.append(QChar(static_cast<char16_t>(b0)));
      ++i;
      continue;
    }
    int extra = 0;
    // The second-byte range narrows: E0 needs A0 or more (no overlong form), ED at most 9F (no
    // surrogates), F0 at least 90 (no overlong form), F4 at most 8F (nothing above U+10FFFF).
    unsigned low = 0x80, high = 0xBF;  // allowed range of the second byte
    char32_t cp = 0;
    // C0 and C1 would only start overlong forms; they, bare continuation bytes and F5 and above
    // all fall to the else.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      extra = 1;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      extra = 2;
      cp = b0 & 0x0F;
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      extra = 3;
      cp = b0 & 0x07;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    } else {
      raiseNoMapping();
    }
    // Fewer than extra bytes remain after the lead byte: a cut-off tail.
    if (n - i <= extra) raiseNoMapping();
    for (int k = 1; k <= extra; ++k) {
      const unsigned b = byte(i + k);
      const unsigned lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
      if (b < lo || b > hi) raiseNoMapping();
      // C3 A9: cp starts at 3, then (3 << 6) | 0x29 gives U+00E9.
      cp = (cp << 6) | (b & 0x3F);
    }
    appendCodePoint(out, cp);
    i += extra + 1;
  }
  return out;
}

// Whole code units only, and every surrogate in a proper pair.
QString decodeUtf16(const char* p, qsizetype n, bool bigEndian) {
  // An odd byte count leaves half a code unit.
  if (n % 2 != 0) raiseNoMapping();
  QString out(n / 2, Qt::Uninitialized);
  char16_t* dst = reinterpret_cast<char16_t*>(out.data());
  for (qsizetype i = 0; i < n / 2; ++i) {
    const unsigned char a = static_cast<unsigned char>(p[2 * i]),
                        b = static_cast<unsigned char>(p[2 * i + 1]);
    // The mark's byte order decides which byte is high: after FF FE, the bytes 41 00 give U+0041.
    dst[i] = static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  }
  // A second pass checks the pairs: a low surrogate alone, or a high surrogate at the end or
  // before anything but a low, raises.
  for (qsizetype i = 0; i < out.size(); ++i) {
    const QChar c = out.at(i);
    if (c.isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate()) {
      ++i;
    } else if (c.isSurrogate()) {
      raiseNoMapping();
    }
  }
  return out;
}

// Code points of text, with a lone surrogate read as U+FFFD.
template <typename Sink>
void forEachCodePoint(const QString& text, Sink sink) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    // A proper pair is consumed as one code point.
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      sink(QChar::surrogateToUcs4(c, text.at(i + 1)));
      ++i;
    } else {
      sink(c.isSurrogate() ? char32_t{0xFFFD} : char32_t{c.unicode()});
    }
  }
}

}  // namespace

TDecodedText DecodeText(const QByteArray& bytes) {
  TDecodedText result;
  // The UTF-8 mark leaves Encoding at its default Utf8.
  if (startsWith(bytes, "\xEF\xBB\xBF", 3)) {
    result.HadMark = true;
    result.Text = decodeUtf8(bytes.constData() + 3, bytes.size() - 3);
  } else if (startsWith(bytes, "\xFF\xFE", 2) || startsWith(bytes, "\xFE\xFF", 2)) {
    // The mark's first byte tells the byte order.
    const bool bigEndian = bytes.at(0) == '\xFE';
    result.Encoding = bigEndian ? TTextEncoding::Utf16BE : TTextEncoding::Utf16LE;
    result.HadMark = true;
    result.Text = decodeUtf16(bytes.constData() + 2, bytes.size() - 2, bigEndian);
  } else {
    // Without a mark the bytes are read as UTF-8 with HadMark false; EncodeText still writes a
    // mark when the text goes back.
    result.Text = decodeUtf8(bytes.constData(), bytes.size());
  }
  return result;
}

QByteArray EncodeText(const QString& text, TTextEncoding encoding) {
  QByteArray out;
  if (encoding == TTextEncoding::Utf8) {
    // Three bytes per UTF-16 unit are enough: a BMP character takes at most three bytes, and a
    // pair takes four for two units.
    out.reserve(3 + text.size() * 3);
    out.append("\xEF\xBB\xBF", 3);
    forEachCodePoint(text, [&out](char32_t cp) {
      const auto put = [&out](unsigned v) { out.append(static_cast<char>(v)); };
      if (cp < 0x80) {
        put(cp);
      } else if (cp < 0x800) {
        // U+00E9 gives C0 | 3 = C3, then 80 | 29 = A9.
        put(0xC0 | (cp >> 6));
        put(0x80 | (cp & 0x3F));
      } else if (cp < 0x10000) {
        put(0xE0 | (cp >> 12));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
      } else {
        put(0xF0 | (cp >> 18));
        put(0x80 | ((cp >> 12) & 0x3F));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
      }
    });
    return out;
  }
  const bool bigEndian = encoding == TTextEncoding::Utf16BE;
  out.reserve(2 + text.size() * 2);
  const auto putUnit = [&out, bigEndian](char16_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out.append(bigEndian ? hi : lo);
    out.append(bigEndian ? lo : hi);
  };
  // The mark goes first, in the chosen byte order.
  putUnit(0xFEFF);
  forEachCodePoint(text, [&putUnit](char32_t cp) {
    if (cp >= 0x10000) {
      putUnit(QChar::highSurrogate(cp));
      putUnit(QChar::lowSurrogate(cp));
    } else {
      putUnit(static_cast<char16_t>(cp));
    }
  });
  return out;
}
