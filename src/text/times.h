#pragma once

#include <QString>
#include <QtGlobal>

// Times written for people or programs to read later: local time with its UTC offset, so a
// file means the same instant on another machine, in another zone or after the clock moved.
namespace brevast::text {

// A UTC offset as ISO 8601 writes it: "-03:00", "+00:00".
QString utcOffset(int seconds);

// The instant as local time in ISO 8601 with the offset in force then:
// "2026-12-15T00:05:37.123-03:00", or "2026-12-15T00:05:37-03:00" without milliseconds.
QString isoLocal(qint64 utcMs, bool milliseconds = true);

} // namespace brevast::text
