// "Histórico de eventos" on a journal of 100,000 reports built by the test: newest first,
// read a page at a time, the filters and their counts, the export of every matching report,
// and the reports stored while it is open.
#include "journal/journal.h"
#include "text/xlsx.h"
#include "ui/event_history.h"
#include "ui/history_table.h"
#include "ui/tool_window.h"
#include "window_support.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <optional>

namespace brevast::uitest {
namespace {

using Column = ui::HistoryTableModel::Column;

// At one report a second this runs past midnight: the newest, 99999 seconds on, falls at 03:46:39
// of the next day.
constexpr int kReports = 100000;
// The reports are a second apart from midnight, local time, with 123 ms each.
const qint64 kStart = QDateTime(QDate(2026, 12, 14), QTime(0, 0)).toMSecsSinceEpoch();

std::string hex(int value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper().toStdString();
}

// Report i of the file: one central in four is the second one, one report in ten a
// "Pânico", a hundred reports per serial; the newest has a unit text that needs quoting.
journal::Entry report(int i)
{
    // Everything is derived from i, so a test can rebuild the report it expects at a row instead
    // of keeping a list.
    journal::Entry e;
    e.receivedUtcMs = kStart + qint64(i) * 1000 + 123;
    e.central = i % 4 == 3 ? "127.0.0.1:9001" : "127.0.0.1:9000";
    e.frame.assign(20, 0);
    e.frame[1] = 0x04;
    // The number is spread over three bytes, high byte first, so that no two frames are alike:
    // 99999 is 01 86 9F.
    e.frame[4] = std::uint8_t(i >> 16);
    e.frame[5] = std::uint8_t(i >> 8);
    e.frame[6] = std::uint8_t(i);
    // The same number as six digits in the text; the export check tells the reports apart by it.
    e.texts.frame = "0A " + hex(i, 6) + "10300015111711010101A000";
    // The remainders overlap on purpose of the counts below: types go by i % 10 and centrals by i
    // % 4, so both filters together match i % 20 == 15, one report in twenty.
    e.texts.tipo = i % 10 == 5 ? "Pânico" : "Passagem";
    // The serial repeats after 1000 reports: A00002A belongs to 42, 1042 and so on up to 99042.
    e.texts.serial = "A" + hex(i % 1000, 6);
    e.texts.dataHora = "15/11/17 10:30:00";
    e.texts.disp = "Receptor TX - CAN 1";
    e.texts.unid = i == kReports - 1 ? "Casa \"1\"; fundos\nportão" : "101";
    e.texts.bloco = "A";
    e.texts.saida = "1";
    e.texts.bat = "Normal";
    return e;
}

// The texts a row shows for report i.
QStringList shown(int i, const QString& received)
{
    // The time of receipt comes from the caller because the table and the export write it
    // differently. The other texts follow in the order of the columns.
    const journal::Entry e = report(i);
    const protocol::EventTexts& t = e.texts;
    QStringList texts{received, QString::fromStdString(e.central)};
    for (const std::string* text :
         {&t.frame, &t.tipo, &t.serial, &t.dataHora, &t.disp, &t.unid, &t.bloco, &t.saida, &t.bat})
        texts << QString::fromStdString(*text);
    return texts;
}

// The assertions end only this function, not the test that called it. Reports first to first +
// count - 1 are appended in that order.
void store(const QString& path, int first, int count)
{
    journal::Journal::Opened opened = journal::Journal::openForWriting(path.toStdString());
    ASSERT_NE(opened.journal, nullptr) << opened.reason;
    std::vector<journal::Entry> batch;
    for (int i = first; i < first + count; ++i) {
        batch.push_back(report(i));
        // Writes at every 10,000 reports and once more at the last one, so a count that is no
        // multiple of 10,000 loses nothing; three reports go as a single batch.
        if (batch.size() == 10000 || i == first + count - 1) {
            ASSERT_EQ(opened.journal->append(batch), std::nullopt);
            batch.clear();
        }
    }
}

// Reads through the table's own model, so the texts are those the view displays, whatever the
// model keeps behind them.
QStringList row(const ui::EventHistory& history, int at)
{
    const QAbstractItemModel* rows = history.table()->model();
    QStringList texts;
    for (int column = 0; column < Column::ColumnCount; ++column)
        texts << rows->index(at, column).data().toString();
    return texts;
}

// RFC 4180 records separated by ";" and CRLF, quoted fields with doubled quotes.
std::vector<QStringList> parseCsv(const QString& text)
{
    // A record is added only at a CRLF outside quotes. Text after the last CRLF is dropped, so a
    // file cut short shows up as a record missing from the count.
    std::vector<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // This has to be tested before the closing quote: in ""1"" each pair stands for one
            // quote, and taking the first of a pair as the end would split the field at the next
            // semicolon.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                // Inside quotes a semicolon or a line break is part of the field.
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u';') {
            record << field;
            field.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            record << field;
            field.clear();
            records.push_back(record);
            record.clear();
            // Steps over the LF, which would otherwise begin the next field.
            ++i;
        } else {
            field += c;
        }
    }
    return records;
}

// The journal is built once and shared by the tests of the suite, since writing 100,000 reports
// for each would be slow. The first test adds three reports to it, so a new test must not count on
// exactly 100,000.
class WindowHistory : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new QTemporaryDir;
        ASSERT_TRUE(s_folder->isValid());
        s_path = s_folder->filePath(QStringLiteral("eventos.sqlite"));
        store(s_path, 0, kReports);
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir also removes the journal from the disk.
        delete s_folder;
        s_folder = nullptr;
    }

    // Every program started here reads the journal through a file path, which is what lets store
    // add to the same file from outside the program.
    static app::Composition::Options journalAt(const QString& path)
    {
        app::Composition::Options o = options(false);
        o.journal = app::Composition::JournalChoice::File;
        o.journalFile = path;
        return o;
    }

    static inline QTemporaryDir* s_folder = nullptr;
    static inline QString s_path;
    // The sizes the history remembers, in a folder of this test's own.
    OwnFolders own;
};

TEST_F(WindowHistory, NewestFirstAPageAtATimeFilteredAndExported)
{
    Program program(journalAt(s_path));
    ui::MainShell& shell = program.shell();
    shell.activateWindow();
    // A shortcut reaches only the active window, so the key press has to wait for this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell));
    QTest::keyClick(&shell, Qt::Key_H, Qt::ControlModifier);
    ui::EventHistory* history = shell.history();
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(history->isVisible());
    EXPECT_TRUE(history->isWindow());
    EXPECT_EQ(history->windowTitle(), QStringLiteral("Histórico de eventos"));
    EXPECT_EQ(history->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Newest first, one page read of the 100,000.
    ui::HistoryTableModel* model = history->model();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(history->countText(), QStringLiteral("100.000 eventos"));
    // The count covers the whole journal while the model holds one page; the two must not be
    // confused.
    EXPECT_EQ(model->rowCount(), ui::HistoryTableModel::kPageRows);
    // The table shows the line break in the unit's text as \x0A to keep the row on one line. The
    // export further down keeps the real line break.
    EXPECT_EQ(row(*history, 0),
              shown(kReports - 1, QStringLiteral("15/12/2026 03:46:39.123"))
                  .replaceInStrings(QStringLiteral("\n"), QStringLiteral("\\x0A")));
    EXPECT_EQ(row(*history, 1), shown(kReports - 2, QStringLiteral("15/12/2026 03:46:38.123")));
    // The end of the view asks for the next page.
    history->table()->scrollToBottom();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model->rowCount() == 2 * ui::HistoryTableModel::kPageRows; }, kWaitMs));
    // Rows count down from the newest: row 1999 is report 99999 - 1999 = 98000.
    EXPECT_EQ(row(*history, 1999)[Column::Serial],
              QString::fromStdString(report(kReports - 2000).texts.serial));

    auto* serial = history->findChild<QLineEdit*>(QStringLiteral("edSerial"));
    auto* type = history->findChild<QLineEdit*>(QStringLiteral("edTipo"));
    auto* central = history->findChild<QLineEdit*>(QStringLiteral("edCentral"));
    auto* useSince = history->findChild<QCheckBox*>(QStringLiteral("cxDe"));
    auto* since = history->findChild<QDateTimeEdit*>(QStringLiteral("edDe"));
    auto* useUntil = history->findChild<QCheckBox*>(QStringLiteral("cxAte"));
    auto* until = history->findChild<QDateTimeEdit*>(QStringLiteral("edAte"));
    auto* apply = history->findChild<QPushButton*>(QStringLiteral("btFiltrar"));
    // Asserted together before the first use, so a renamed field fails here instead of crashing
    // the test.
    ASSERT_TRUE(serial && type && central && useSince && since && useUntil && until && apply);
    // Gives the start of the second, without the 123 ms that the reports carry.
    const auto secondOf = [](int second) {
        return QDateTime::fromMSecsSinceEpoch(kStart + qint64(second) * 1000);
    };

    struct Case {
        const char* name;
        QString serial, type, central;
        std::optional<int> since, until; // seconds from the start, both whole seconds in
        QString count;
        int newest; // the report on top; -1 for none
    };
    // The period from 10 to 19 matches ten reports only if the last second counts to its end, as
    // report 19 came at 19.123. For type and central together the newest is 99995, the highest
    // number with remainder 15 by 20. Types are compared with upper and lower case kept apart.
    const Case cases[] = {
        {"every report", {}, {}, {}, {}, {}, "100.000 eventos", 99999},
        {"serial", "A00002A", {}, {}, {}, {}, "100 eventos", 99042},
        {"serial with blanks", "  A00002A ", {}, {}, {}, {}, "100 eventos", 99042},
        {"type", {}, "Pânico", {}, {}, {}, "10.000 eventos", 99995},
        {"central", {}, {}, "127.0.0.1:9001", {}, {}, "25.000 eventos", 99999},
        {"period", {}, {}, {}, 10, 19, "10 eventos", 19},
        {"from a time on", {}, {}, {}, 99990, {}, "10 eventos", 99999},
        {"type and central", {}, "Pânico", "127.0.0.1:9001", {}, {}, "5.000 eventos", 99995},
        {"a serial never seen", "B000000", {}, {}, {}, {}, "Nenhum evento", -1},
        {"a type in other letters", {}, "pânico", {}, {}, {}, "Nenhum evento", -1},
    };
    // Each case sets all the texts and both boxes, so no filter is carried over from the case
    // before. A date left from an earlier case does not count while its box is unchecked.
    for (const Case& c : cases) {
        serial->setText(c.serial);
        type->setText(c.type);
        central->setText(c.central);
        useSince->setChecked(c.since.has_value());
        useUntil->setChecked(c.until.has_value());
        if (c.since)
            since->setDateTime(secondOf(*c.since));
        if (c.until)
            until->setDateTime(secondOf(*c.until));
        apply->click();
        EXPECT_EQ(history->countText(), c.count) << c.name;
        if (c.newest < 0) {
            EXPECT_EQ(model->rowCount(), 0) << c.name;
            continue;
        }
        // The serial repeats every 1000 reports and the time of day every 86,400, but both
        // together repeat only after 432,000, so the two checks settle which report is on top.
        EXPECT_EQ(row(*history, 0)[Column::Serial],
                  QString::fromStdString(report(c.newest).texts.serial))
            << c.name;
        EXPECT_EQ(row(*history, 0)[Column::Received].right(12),
                  secondOf(c.newest).addMSecs(123).toString(QStringLiteral("HH:mm:ss.zzz")))
            << c.name;
    }

    // Every report of the second central, though the table read only its first page.
    serial->clear();
    type->clear();
    central->setText(QStringLiteral("127.0.0.1:9001"));
    useSince->setChecked(false);
    useUntil->setChecked(false);
    apply->click();
    // The table is back to one page, so an export of 25,000 has to read the journal and not the
    // rows on screen.
    ASSERT_EQ(model->rowCount(), ui::HistoryTableModel::kPageRows);
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString csv = out.filePath(QStringLiteral("eventos.csv"));
    // The spy exists before the export begins, so a quick finish is not missed. Both exports
    // report to it, the second as entry 1.
    QSignalSpy exported(history, &ui::EventHistory::exported);
    history->exportCsv(csv);
    ASSERT_TRUE(exported.wait(kWaitMs));
    ASSERT_EQ(exported.count(), 1);
    EXPECT_TRUE(exported.at(0).at(0).toBool()) << exported.at(0).at(1).toString().toStdString();
    EXPECT_EQ(history->notice(),
              QStringLiteral("Exportados 25.000 eventos para ") + QDir::toNativeSeparators(csv));

    // The same reports as an .xlsx of text cells ("Exportar planilha...").
    const QString xlsx = out.filePath(QStringLiteral("eventos.xlsx"));
    history->exportCsv(xlsx);
    ASSERT_TRUE(exported.wait(kWaitMs));
    EXPECT_TRUE(exported.at(1).at(0).toBool()) << exported.at(1).at(1).toString().toStdString();
    const text::XlsxRead sheet = text::readXlsx(xlsx);
    ASSERT_TRUE(sheet.table) << sheet.problem.toStdString();
    // One row of headings and then the reports.
    ASSERT_EQ(sheet.table->rows.size(), std::size_t(1 + 25000));
    EXPECT_EQ(sheet.table->rows[0].cells.at(0), "Recebido em");

    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBFRecebido em;Central;Frame;Tipo;Serial/Senha/ID;Data "
                                 "e Hora;Dispositivo e CAN;Unidade;Bloco;Saída;Bateria\r\n"));
    // Quotes are doubled, and the semicolon and the line break stay as they are within the quoted
    // field.
    EXPECT_TRUE(bytes.contains(";\"Casa \"\"1\"\"; fundos\nportão\";"));
    // The three bytes of the UTF-8 mark are left out, or they would become part of the first
    // heading.
    const std::vector<QStringList> records = parseCsv(QString::fromUtf8(bytes.mid(3)));
    ASSERT_EQ(records.size(), std::size_t(1 + 25000));
    // The time of receipt as a file read elsewhere needs it: ISO 8601 with the offset.
    const QString newest = records[1][Column::Received];
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^2026-12-15T03:46:39\\.123[+-]\\d\\d:\\d\\d$"))
                    .match(newest)
                    .hasMatch())
        << newest.toStdString();
    // Reading the text back with its offset must give the stored instant, whatever time zone the
    // test runs in.
    EXPECT_EQ(QDateTime::fromString(newest, Qt::ISODateWithMs).toMSecsSinceEpoch(),
              kStart + (kReports - 1) * 1000 + 123);
    EXPECT_EQ(records[1].mid(1), shown(kReports - 1, {}).mid(1));
    for (std::size_t k = 1; k < records.size(); ++k) {
        // Reports of the second central are four apart, counted down: record 1 is 99999, record 2
        // is 99995 and record 25000 is report 3. Record 0 holds the headings.
        const int i = kReports - 1 - 4 * int(k - 1);
        ASSERT_EQ(records[k].size(), Column::ColumnCount) << k;
        ASSERT_EQ(records[k][Column::Frame], QString::fromStdString(report(i).texts.frame)) << k;
        ASSERT_EQ(records[k][Column::Central], QStringLiteral("127.0.0.1:9001")) << k;
    }

    // Reports stored meanwhile, by another program here, join at the top when they match.
    const int rowsBefore = model->rowCount();
    // Adds 100001 to 100003. The central's filter is still on, and only 100003 leaves 3 when
    // divided by 4, so one report joins and the count goes from 25,000 to 25,001.
    store(s_path, kReports + 1, 3);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return history->countText() == QStringLiteral("25.001 eventos"); }, kWaitMs));
    EXPECT_EQ(row(*history, 0)[Column::Frame],
              QString::fromStdString(report(kReports + 3).texts.frame));
    // The former top row moves down by one; the pages already read are kept rather than loaded
    // again from the start.
    EXPECT_EQ(row(*history, 1)[Column::Frame],
              QString::fromStdString(report(kReports - 1).texts.frame));
    EXPECT_EQ(model->rowCount(), rowsBefore + 1);
}

// The size the operator left it at, in a settings file of the test's own.
TEST_F(WindowHistory, RemembersItsSize)
{
    // Both checks come before a program starts: the settings must be a test's own and not the
    // operator's, and no size may be stored yet.
    ASSERT_TRUE(QStandardPaths::isTestModeEnabled());
    ASSERT_FALSE(QFile::exists(ui::toolSettingsPath()));
    {
        // The inner block ends the first program before the second one starts, so the size has to
        // come through the saved settings and not from a window still open.
        Program program(journalAt(s_path));
        ui::EventHistory* history = program.shell().openHistory();
        ASSERT_NE(history, nullptr);
        history->resize(1001, 345);
        history->close();
    }
    Program program(journalAt(s_path));
    EXPECT_EQ(program.shell().openHistory()->size(), QSize(1001, 345));
}

} // namespace
} // namespace brevast::uitest
