#pragma once
#include <QString>
#include <cstdint>

// Settings file "corvanekm.cpf" beside the executable. Each call loads the whole file, does one
// thing, and saves the whole file back (reads included). Failures raise the run-time library's errors.
QString getConfigDataStr(const QString& section, const QString& key, const QString& defaultValue);
void setConfigDataStr(const QString& section, const QString& key, const QString& value);
std::int32_t getConfigDataInt(const QString& section, const QString& key, std::int32_t defaultValue);

// Hands a target to the system opener as one argument, no shell; returns at once, the opener running
// on its own, and ignores its outcome.
void OpenCommand(const QString& target);
