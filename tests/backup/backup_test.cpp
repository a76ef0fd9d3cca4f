/*
 * Checks device backups end to end: a backup is saved, read back, parsed from hand-made bytes,
 * exported as CSV and compared with another list of records. The helpers build records of 78
 * characters and whole JSON files around them, so that a test can spoil one value and leave the
 * rest valid. Functions that report a problem give something that tests false when there is none,
 * while a parse gives either the backup or the text of its problem. The tests share no state, and
 * those that write files each do so in a temporary folder of their own.
 */
#include "backup/backup_file.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace brevast::backup {
namespace {

// Pads with '0' to the 78 characters of a record: '1' and "1234567ABCD" make 12 characters, so 66
// zeros follow. The serial may have at most 77 characters, or the unsigned subtraction wraps
// round.
std::string record(char type, const char* serial)
{
    std::string text = std::string(1, type) + serial;
    return text + std::string(78 - text.size(), '0');
}

// The count is passed apart from the records so that a test can make the two disagree. With the
// default version and format, and a count that matches, the file is one the parser takes.
QByteArray fileWith(const QJsonArray& records, qint64 count, int version = kVersion,
                    const QString& format = QString::fromLatin1(kFormat))
{
    return QJsonDocument(
               QJsonObject{{QStringLiteral("formato"), format},
                           {QStringLiteral("versao"), version},
                           {QStringLiteral("central"), QStringLiteral("127.0.0.1:9000")},
                           {QStringLiteral("lidoEm"), QStringLiteral("2026-12-14T10:00:00")},
                           {QStringLiteral("quantidade"), count},
                           {QStringLiteral("registros"), records}})
        .toJson();
}

// Gives empty bytes when the file cannot be opened, so a missing file and an empty one look the
// same here.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(BackupFile, WrittenAndReadBackWholeWithLowerCaseTakenAsUpper)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("copia.json"));
    Backup backup{QStringLiteral("127.0.0.1:9000"),
                  QDateTime(QDate(2026, 12, 14), QTime(10, 30)),
                  {record('1', "1234567ABCD"), record('5', "3000000000C")}};
    // A false result means the save met no problem; the test stops here otherwise, since the rest
    // reads the file.
    ASSERT_FALSE(saveBackup(path, backup));
    const QJsonObject saved = QJsonDocument::fromJson(read(path)).object();
    EXPECT_EQ(saved.value(QStringLiteral("formato")).toString(),
              QStringLiteral("brevast-dispositivos"));
    EXPECT_EQ(saved.value(QStringLiteral("versao")).toInt(), 1);
    EXPECT_EQ(saved.value(QStringLiteral("quantidade")).toInt(), 2);
    // Local time with its offset: the same instant wherever the file is read.
    const QString readAt = saved.value(QStringLiteral("lidoEm")).toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^2026-12-14T10:30:00[+-]\\d\\d:\\d\\d$"))
                    .match(readAt)
                    .hasMatch())
        << readAt.toStdString();

    const Checked checked = readBackup(path);
    ASSERT_TRUE(checked.backup) << checked.problem.toStdString();
    EXPECT_EQ(checked.backup->records, backup.records);
    EXPECT_EQ(checked.backup->central, backup.central);
    EXPECT_EQ(checked.backup->readAt.toMSecsSinceEpoch(), backup.readAt.toMSecsSinceEpoch());

    // One type digit, six letters and 71 zeros make the 78 characters, so only the case of the
    // letters is put to the test.
    const std::string lower = "1abcdef" + std::string(71, '0');
    const Checked fromLower = parseBackup(fileWith({QString::fromStdString(lower)}, 1));
    ASSERT_TRUE(fromLower.backup);
    EXPECT_EQ(fromLower.backup->records[0], "1ABCDEF" + std::string(71, '0'));
}

// "lidoEm" is read with its offset, or as local time without one (files of an earlier
// Brevast).
TEST(BackupFile, TheTimeReadIsTakenWithOrWithoutItsOffset)
{
    const QByteArray local = fileWith({QString::fromStdString(record('1', "1234567"))}, 1);
    QByteArray offset = local;
    // Replaced in the finished JSON text, where this time stands once, so the two files differ in
    // nothing but the offset.
    offset.replace("2026-12-14T10:00:00", "2026-12-14T10:00:00-03:00");
    const Checked withOffset = parseBackup(offset);
    ASSERT_TRUE(withOffset.backup) << withOffset.problem.toStdString();
    // 10:00 at three hours behind UTC is 13:00 UTC. The dates are compared as instants, so the
    // machine's own time zone does not matter.
    EXPECT_EQ(withOffset.backup->readAt,
              QDateTime(QDate(2026, 12, 14), QTime(13, 0), QTimeZone::utc()));
    const Checked withoutOffset = parseBackup(local);
    ASSERT_TRUE(withoutOffset.backup) << withoutOffset.problem.toStdString();
    EXPECT_EQ(withoutOffset.backup->readAt, QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
}

TEST(BackupFile, ABadFileIsRefusedWholeNamingTheFirstBadEntry)
{
    const QString good = QString::fromStdString(record('1', "1234567"));
    QJsonArray tooMany;
    // One record more than the 65535 allowed. The count given below matches the list, so the limit
    // alone can refuse the file.
    for (int i = 0; i < 65536; ++i)
        tooMany.append(good);
    struct Case {
        const char* name;
        QByteArray bytes;
        // A piece of the problem's text that must appear, in UTF-8 because of the accent in
        // "versão".
        const char* says;
    };
    // Each case breaks one thing. Entries are numbered from 1, so a bad second entry is "registro
    // 2", and the good records before it are repeated without being refused. The 'G' replaces one
    // character and keeps the length at 78, so only the hexadecimal check can catch it.
    const Case cases[] = {
        {"not JSON", "{\"formato\": ", "JSON"},
        {"a list", "[1, 2]", "JSON"},
        {"another format", fileWith({good}, 1, 1, QStringLiteral("outro")), "formato"},
        {"another version", fileWith({good}, 1, 2), "versão"},
        {"count differs", fileWith({good, good}, 3), "quantidade"},
        {"too many", fileWith(tooMany, tooMany.size()), "65535"},
        {"short record", fileWith({good, good.left(77)}, 2), "registro 2"},
        {"not hex", fileWith({good, good, QString(good).replace(5, 1, u'G')}, 3), "registro 3"},
        {"not text", fileWith({good, 12}, 2), "registro 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Checked checked = parseBackup(c.bytes);
        EXPECT_FALSE(checked.backup);
        EXPECT_TRUE(checked.problem.contains(QString::fromUtf8(c.says)))
            << checked.problem.toStdString();
    }
}

TEST(BackupFile, WhereABackupCannotBeWrittenIsSaidBeforeAnythingIsRead)
{
    QTemporaryDir folder;
    const QString existing = folder.filePath(QStringLiteral("existe.json"));
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("antes");
    file.close();

    // The second argument allows an existing file to be replaced: the same path is a problem
    // without it and none with it.
    EXPECT_FALSE(outputProblem(folder.filePath(QStringLiteral("nova.json")), false));
    EXPECT_TRUE(outputProblem(existing, false));
    EXPECT_FALSE(outputProblem(existing, true));
    // Under a regular file no folder can exist, whatever the user's rights.
    const QString under = existing + QStringLiteral("/copia.json");
    EXPECT_TRUE(outputProblem(under, true));

    // A save that cannot happen leaves the old file as it was.
    EXPECT_TRUE(saveBackup(under, Backup{}));
    EXPECT_EQ(read(existing), QByteArray("antes"));
    // Hidden files are counted too, so a temporary file left behind by the failed save would show.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(BackupFile, DeviceCsvForASpreadsheetInPortuguese)
{
    const QByteArray csv = deviceCsv({record('1', "1234567ABCD")});
    const QList<QByteArray> lines = csv.split('\n');
    // Splitting after the last line break leaves an empty third piece.
    ASSERT_EQ(lines.size(), 3); // two lines, each ended by CR LF
    // The text opens with the UTF-8 byte order mark. The '\r' stays at the end of the line because
    // the split is at '\n' alone.
    EXPECT_EQ(lines[0],
              "\xEF\xBB\xBFregistro;tipo;serialSenha;contadorId;unidade;bloco;grupo;"
              "recsDestino;identificacao;ultimoAcionamento;bateria;veiculo;chaveApagar\r");
    EXPECT_TRUE(lines[1].startsWith(QByteArray::fromStdString(record('1', "1234567ABCD")) +
                                    ";Controle;1234567;ABCD;"))
        << lines[1].toStdString();
}

TEST(BackupFile, ComparedByRecordTextBothWaysInEitherCase)
{
    const std::string a = record('1', "1111111"), b = record('1', "ABCDEF0"),
                      c = record('1', "3333333");
    // The same record as b but for the case of its letters, so it must count as the same device.
    const std::string lowerB = record('1', "abcdef0");
    const Differences d = compare({a, b}, {lowerB, c});
    EXPECT_EQ(d.same, 1u);
    EXPECT_EQ(d.onlyInFile, std::vector<std::string>{a});
    EXPECT_EQ(d.onlyInCentral, std::vector<std::string>{c});
}

} // namespace
} // namespace brevast::backup
