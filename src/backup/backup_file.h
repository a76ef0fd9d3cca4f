#pragma once

#include "text/table.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The credential memory carried away: the backup file, its whole-file check, its atomic
// write and the CSV of a device list. The window and brevast-cli both read and write through
// here, so one file serves both.
//
// A backup is one JSON object:
//   {"formato": "brevast-dispositivos", "versao": 1, "central": "HOST:PORT",
//    "lidoEm": "<ISO 8601 local with its offset>", "quantidade": N,
//    "registros": ["<78 hex digits>", ...]}
// with the records in the order the central sent them.
namespace brevast::backup {

inline constexpr const char* kFormat = "brevast-dispositivos";
inline constexpr int kVersion = 1;
// The most records a central holds.
inline constexpr std::size_t kMaxRecords = 65535;

struct Backup {
    QString central; // "HOST:PORT"
    QDateTime readAt;
    // Record texts in upper case, in the central's order.
    std::vector<std::string> records;
};

// The file's bytes: indented JSON, so a person can read it.
QByteArray toJson(const Backup& backup);

// A file that passed the whole check, or why it did not: the first fault, the bad record
// named by its position counting from 1. Texts from the file are never part of the reason
// beyond their position, so the reason is safe to show as it is.
struct Checked {
    std::optional<Backup> backup;
    QString problem;
};
Checked parseBackup(const QByteArray& bytes);
Checked readBackup(const QString& path);

// Why a backup cannot be written to `path`, checked before anything is read from the
// central: an existing file without `replace`, or a folder where no file can be made.
// Nothing when it can.
std::optional<QString> outputProblem(const QString& path, bool replace);

// Writes the backup atomically: a temporary file in the same folder, flushed to disk, then
// renamed over `path`. Whatever happens, an existing file is either replaced whole or left
// as it was. Returns why it failed, or nothing.
std::optional<QString> saveBackup(const QString& path, const Backup& backup);
// A backup job's save: `records` read from `central` ("HOST:PORT") just now, saved at `path`
// as saveBackup() saves. Why it failed, or nothing.
std::optional<std::string> saveReadNow(const QString& path, const QString& central,
                                       const std::vector<std::string>& records);

// The record keys of brevast-cli, in its order ("registro", "tipo", ... "chaveApagar"), and
// a record's values under them: the texts the "Dispositivos" page shows.
struct RecordField {
    std::string_view key;
    std::string text;
};
const std::vector<std::string_view>& recordKeys();
std::vector<RecordField> recordFields(const std::string& recordText);

// The device list as CSV for a spreadsheet in Portuguese: a UTF-8 byte-order mark, the
// record keys as the first line, ";" between fields, CR LF line ends, RFC 4180 quoting.
QByteArray deviceCsv(const std::vector<std::string>& records);
// The same header and rows as a sheet, for an .xlsx (control characters written as \xNN too).
text::Table deviceTable(const std::vector<std::string>& records);

} // namespace brevast::backup
