#pragma once
// Integer and floating-point conversion of the run-time library; decimals follow the regional
// settings of DateUtils.h.
#include <QChar>
#include <QString>
#include <cstdint>

// An optional sign, then decimal digits within 32 signed bits, or "$", "x", "X", "0x" or "0X" and at
// most eight significant hexadecimal digits taken as 32 signed bits (FFFFFFFF is -1); nothing else.
bool TryStrToInt(const QString& text, std::int32_t& value);
std::int32_t StrToInt(const QString& text);              // EConvertError "'%s' is not a valid integer value"
bool TryStrToFloat(const QString& text, double& value);  // thousands separators ignored

// The value of a hexadecimal digit (0-9, a-f, A-F), or -1 for any other character.
int HexDigitValue(QChar c);
