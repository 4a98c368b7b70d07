#pragma once
#include <QString>

// Argument zero of the running process, as main received it (read as UTF-8). Tests set it to a path in
// a temporary folder so that files kept "beside the executable" land there.
void SetParamStr0(const QString& argv0);
QString ParamStr(int index);
