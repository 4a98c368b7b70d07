#pragma once
#include <QString>

// One-way digest of an account password, salted with code units of the e-mail around its "@".
QString EncryptPWD(const QString& email, const QString& password);
QString getOrdStr(const QString& text);
QString getStrTo26b(const QString& digits);

// Reversible, keyless cipher of entry passwords (eight cipher characters per code unit).
QString EncryptData(const QString& plain);
QString DecryptData(const QString& cipher);

QString ShiftData(const QString& text);
QString StrToOrdHex(const QString& text);
QString HexToKMIPassChar(const QString& text);
QString KMIPassCharToHex(const QString& text);
QString OrdHexToStr(const QString& text);
QString DeshiftData(const QString& text);
