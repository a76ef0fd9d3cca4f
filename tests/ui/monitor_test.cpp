// "Monitor do protocolo": the lines kept from start-up, a burst through a real session with
// a small bound, saving, and the table's own tools.
#include "connection/session.h"
#include "protocol/commands.h"
#include "trace/trace_format.h"
#include "ui/capture_recorder.h"
#include "ui/main_shell.h"
#include "ui/protocol_monitor.h"
#include "ui/tool_window.h"
#include "ui/trace_table.h"
#include "window_support.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <utility>

namespace brevast::uitest {
namespace {

using Column = ui::TraceTableModel::Column;

// An event report whose serial is A followed by `sequence` in six hex digits; every other
// field as in "Dispositivo acionado | A123456 | 15/11/17 10:30:00".
QByteArray report(int sequence)
{
    QByteArray frame = QByteArray::fromHex("0004010A00000010300015111711010101A000");
    frame[4] = char((sequence >> 16) & 0xFF);
    frame[5] = char((sequence >> 8) & 0xFF);
    frame[6] = char(sequence & 0xFF);
    std::uint8_t sum = 0;
    for (const char byte : frame)
        sum = std::uint8_t(sum + std::uint8_t(byte));
    return frame + char(sum);
}

QString spaced(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// The texts of one row of the monitor's table, as shown.
QStringList row(const ui::ProtocolMonitor& monitor, int at)
{
    const QAbstractItemModel* lines = monitor.table()->model();
    QStringList texts;
    for (int column = 0; column < ui::TraceTableModel::ColumnCount; ++column)
        texts << lines->index(at, column).data().toString();
    return texts;
}

int rows(const ui::ProtocolMonitor& monitor)
{
    return monitor.table()->model()->rowCount();
}

class WindowMonitorWithCentral : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(central.listen(0)); }

    sim::CentralSim central;
};

// 1,000 reports in one write against a bound of 100: the newest 100 are kept, in order, the
// older ones are said to be dropped, and a click posted while the first ones are handled
// takes effect before the last one is.
TEST_F(WindowMonitorWithCentral, ABurstKeepsTheNewestLinesAndLetsAClickThrough)
{
    constexpr int kReports = 1000;
    Program program(false, 100);
    ASSERT_TRUE(program.connectTo(central.port()));
    ui::ProtocolMonitor& monitor = program.shell().openMonitor();

    program.get<QTabWidget>("pcGuias")->setCurrentIndex(3);
    auto* event = program.get<QCheckBox>("cxEVT");
    const bool eventBefore = event->isChecked();
    // "Eventos" shows the last report of what was taken in; its serial counts the reports.
    auto* serial = program.get<QLabel>("lbSerial");
    const auto handled = [&] {
        return serial->text().mid(1).toInt(nullptr, 16) + 1;
    };
    bool clicked = false;
    int handledAtClick = -1;
    QObject::connect(program.get<QLineEdit>("edFrame"), &QLineEdit::textChanged, event, [&] {
        if (std::exchange(clicked, true))
            return;
        const QPoint box(4, event->height() / 2);
        const QPoint screen = event->mapToGlobal(box);
        QCoreApplication::postEvent(event, new QMouseEvent(QEvent::MouseButtonPress, box, screen,
                                                           Qt::LeftButton, Qt::LeftButton, {}));
        QCoreApplication::postEvent(event, new QMouseEvent(QEvent::MouseButtonRelease, box, screen,
                                                           Qt::LeftButton, Qt::NoButton, {}));
    });
    QObject::connect(event, &QCheckBox::toggled, event, [&] { handledAtClick = handled(); });

    QByteArray burst;
    for (int i = 0; i < kReports; ++i)
        burst += report(i);
    central.sendFrame(burst);
    const QString last = spaced(report(kReports - 1));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rows(monitor) > 0 && row(monitor, rows(monitor) - 1)[Column::Bytes] == last; },
        kWaitMs));

    EXPECT_TRUE(QTest::qWaitFor([&] { return handled() == kReports; }, kWaitMs))
        << serial->text().toStdString();
    EXPECT_NE(event->isChecked(), eventBefore);
    EXPECT_GE(handledAtClick, 1);
    EXPECT_LT(handledAtClick, kReports);

    // "conectado" and the 1,000 reports went through a store of 100 lines.
    ASSERT_EQ(rows(monitor), 100);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(row(monitor, i)[Column::Bytes], spaced(report(kReports - 100 + i))) << i;
    const QStringList newest = row(monitor, 99);
    EXPECT_THAT(newest[Column::Time].toStdString(),
                ::testing::MatchesRegex("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}"));
    EXPECT_EQ(newest.mid(Column::Direction),
              (QStringList{"recebido", last, "Evento",
                           "Dispositivo acionado | A0003E7 | 15/11/17 10:30:00"}));
    EXPECT_EQ(monitor.notice(),
              QStringLiteral("Linhas mais antigas descartadas: 901 (ficam as 100 mais recentes)"));

    // Saved as JSON lines and read back: one object a line, the four keys, in event order,
    // each line as brevast-cli --trace --json writes it.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("monitor.jsonl"));
    QString problem;
    ASSERT_TRUE(monitor.save(path, ui::ProtocolMonitor::Format::JsonLines, &problem))
        << problem.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 101);
    EXPECT_TRUE(lines.last().isEmpty());
    const QRegularExpression iso(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"));
    for (int i = 0; i < 100; ++i) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(lines[i], &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << i << " " << lines[i].toStdString();
        ASSERT_TRUE(document.isObject()) << i;
        EXPECT_EQ(document.toJson(QJsonDocument::Compact), lines[i]) << i;
        const QJsonObject line = document.object();
        EXPECT_EQ(line.keys(), (QStringList{"bytes", "descricao", "direcao", "hora"})) << i;
        EXPECT_EQ(line[QStringLiteral("direcao")].toString(), QStringLiteral("recebido")) << i;
        EXPECT_EQ(line[QStringLiteral("bytes")].toString(),
                  QString::fromLatin1(report(kReports - 100 + i).toHex().toUpper()))
            << i;
        EXPECT_EQ(line[QStringLiteral("descricao")].toString(), QStringLiteral("Evento")) << i;
        EXPECT_TRUE(iso.match(line[QStringLiteral("hora")].toString()).hasMatch()) << i;
    }
}

// The TCP payloads of a pcapng file's packets (raw IPv4, 20-byte IP and TCP headers), and
// whether the first packet opens a connection (SYN).
struct Segments {
    QList<QByteArray> payloads;
    bool opensWithSyn = false;
};
Segments segmentsOf(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray all = file.readAll();
    const auto u32 = [&](qsizetype at) {
        return quint32(quint8(all[at])) | quint32(quint8(all[at + 1])) << 8 |
               quint32(quint8(all[at + 2])) << 16 | quint32(quint8(all[at + 3])) << 24;
    };
    Segments found;
    EXPECT_GE(all.size(), 12);
    EXPECT_EQ(u32(0), 0x0A0D0D0Au);
    bool first = true;
    for (qsizetype at = 0; at + 12 <= all.size(); at += u32(at + 4)) {
        if (u32(at) != 6) // an enhanced packet block
            continue;
        const QByteArray packet = all.mid(at + 28, u32(at + 20));
        if (first)
            found.opensWithSyn = packet[33] == 0x02;
        first = false;
        if (packet.size() > 40)
            found.payloads << packet.mid(40);
    }
    return found;
}

// "Gravar captura..." from a connection already open until stopped, the status bar saying
// so meanwhile, and "Salvar captura (pcapng)..." of all the monitor holds: both hold what the
// link carried, each opening with a handshake.
TEST_F(WindowMonitorWithCentral, CapturesSavedAndRecorded)
{
    central.setClock(QDateTime(QDate(2017, 11, 15), QTime(10, 30, 0)));
    central.setClockFrozen(true);
    Program program;
    ASSERT_TRUE(program.connectTo(central.port()));
    ui::ProtocolMonitor& monitor = program.shell().openMonitor();
    auto* record = monitor.findChild<QPushButton*>(QStringLiteral("btGravarCaptura"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->text(), QStringLiteral("Gravar captura..."));

    QTemporaryDir folder;
    const QString recorded = folder.filePath(QStringLiteral("gravada.pcapng"));
    ASSERT_EQ(program.shell().recorder().start(recorded), std::nullopt);
    EXPECT_EQ(record->text(), QStringLiteral("Parar gravação"));
    EXPECT_EQ(program.shell().recordingStatus(),
              QStringLiteral("Gravando captura: gravada.pcapng"));

    program.click("btLerRelogio");
    ASSERT_TRUE(program.waitBox(QStringLiteral("15/11/17 10:30:00")));
    program.closeBoxes();
    record->click();
    EXPECT_EQ(record->text(), QStringLiteral("Gravar captura..."));
    EXPECT_EQ(program.shell().recordingStatus(), QString());
    program.click("btLerRelogio"); // after the recording: only in the monitor's capture
    ASSERT_TRUE(program.waitBox(QStringLiteral("15/11/17 10:30:00")));
    program.closeBoxes();

    const QByteArray request = QByteArray::fromHex("000C0C");
    const QByteArray answer = QByteArray::fromHex("000C151117103000");
    const Segments fromRecording = segmentsOf(recorded);
    EXPECT_TRUE(fromRecording.opensWithSyn);
    ASSERT_EQ(fromRecording.payloads.size(), 2);
    EXPECT_EQ(fromRecording.payloads[0], request);
    EXPECT_TRUE(fromRecording.payloads[1].startsWith(answer));

    const QString saved = folder.filePath(QStringLiteral("salva.pcapng"));
    QString problem;
    ASSERT_TRUE(monitor.saveCapture(saved, &problem)) << problem.toStdString();
    const Segments fromMonitor = segmentsOf(saved);
    EXPECT_TRUE(fromMonitor.opensWithSyn);
    ASSERT_EQ(fromMonitor.payloads.size(), 4);
    EXPECT_EQ(fromMonitor.payloads[2], request);
    EXPECT_EQ(fromMonitor.payloads[1], fromMonitor.payloads[3]);

    EXPECT_FALSE(monitor.saveCapture(folder.filePath(QStringLiteral("nada/x.pcapng"))));
}

// What a capture needs goes with the lines it came with: a store of two lines keeps the
// link's events from the oldest line kept on, and "Limpar" empties both.
TEST(WindowMonitor, TheCaptureCoversTheLinesKept)
{
    using Kind = connection::TraceEvent::Kind;
    ui::TraceStore store(2);
    const protocol::Bytes request{0x00, 0x0C, 0x0C};
    const auto tell = [&](Kind kind, std::string link = {}) {
        connection::TraceEvent event;
        event.kind = kind;
        event.link = std::move(link);
        if (kind != Kind::Link)
            event.bytes = request;
        store.trace(event);
    };
    tell(Kind::Link, "conectado");
    tell(Kind::RawWritten);
    tell(Kind::Sent);
    ASSERT_EQ(store.captured().size(), 2u);
    tell(Kind::RawRead);
    tell(Kind::Received); // the third line: "conectado" goes
    store.take();
    ASSERT_EQ(store.size(), 2u);
    ASSERT_EQ(store.captured().size(), 2u);
    EXPECT_EQ(store.captured()[0].kind, Kind::RawWritten);
    EXPECT_EQ(store.captured()[1].kind, Kind::RawRead);
    store.clear();
    EXPECT_TRUE(store.captured().empty());
}

// A flood of garbage as the session tells it: each read whole for a capture, and a line of
// it given up. The reads and the lines share the byte bound; the capture keeps the newest
// reads that fit beside the lines, and what it keeps is covered by them.
TEST(WindowTraceStore, TheCaptureAndTheLinesShareTheByteBound)
{
    using Kind = connection::TraceEvent::Kind;
    constexpr std::size_t kBound = 1 << 20;
    ui::TraceStore store(ui::TraceStore::kDefaultLines, kBound);
    const protocol::Bytes garbage(4096, 0xFF);
    for (int i = 0; i < 2000; ++i) {
        for (const Kind kind : {Kind::RawRead, Kind::GivenUp}) {
            connection::TraceEvent event;
            event.kind = kind;
            event.bytes = garbage;
            store.trace(event);
        }
        if (i % 100 == 99)
            store.take();
    }
    store.take();
    std::size_t held = 0;
    for (std::size_t i = 0; i < store.size(); ++i)
        held += ui::TraceStore::cost(store.at(i));
    for (const capture::KeptEvent& read : store.captured())
        held += read.bytes.size();
    EXPECT_LE(held, kBound);
    EXPECT_LE(store.heldBytes(), kBound);
    ASSERT_GT(store.captured().size(), 1u);
    // The reads kept are the newest, and less than 8 MB of reads came: some went for the bound.
    EXPECT_LT(store.captured().size(), 2000u);
    EXPECT_GT(store.size(), store.captured().size());
    EXPECT_EQ(store.captured().back().bytes.size(), garbage.size());
}

// The store listens from start-up: a monitor opened afterwards shows the whole exchange.
TEST_F(WindowMonitorWithCentral, OpenedLateItShowsWhatCameBefore)
{
    central.setClock(QDateTime(QDate(2017, 11, 15), QTime(10, 30, 0)));
    central.setClockFrozen(true);
    Program program;
    ASSERT_TRUE(program.connectTo(central.port()));
    program.click("btLerRelogio");
    ASSERT_TRUE(program.waitBox(QStringLiteral("15/11/17 10:30:00")));
    program.closeBoxes();
    program.click("btConectar");
    ASSERT_EQ(program.shell().monitor(), nullptr);

    program.shell().findChild<QAction*>(QStringLiteral("miMonitor"))->trigger();
    ui::ProtocolMonitor* monitor = program.shell().monitor();
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows(*monitor) == 4; }, kWaitMs));
    const QStringList expected[] = {
        {"conexão", "", "conectado", ""},
        {"enviado", "00 0C 0C", "Ler data e hora", ""},
        {"recebido", "*", "Ler data e hora", "15/11/17 10:30:00"},
        {"conexão", "", "desconectado", ""},
    };
    for (int i = 0; i < 4; ++i) {
        QStringList shown = row(*monitor, i).mid(Column::Direction);
        if (expected[i][1] == QStringLiteral("*")) {
            EXPECT_EQ(shown[1].size(), 9 * 3 - 1) << "nine bytes";
            shown[1] = QStringLiteral("*");
        }
        EXPECT_EQ(shown, expected[i]) << i;
    }
    EXPECT_EQ(monitor->notice(), QString());
}

trace::Record line(trace::Direction direction, const char* hex,
                   std::optional<protocol::Command> command, std::string text = {})
{
    trace::Record record;
    record.direction = direction;
    record.time = {14, 12, 2026, 16, 30, 1, 123};
    const QByteArray bytes = QByteArray::fromHex(hex);
    record.bytes.assign(bytes.begin(), bytes.end());
    record.command = command;
    record.text = std::move(text);
    return record;
}

// A store fed directly: pause holds the table still while lines keep coming, the filter shows
// one command, copy gives the selected rows as --trace text lines, clear empties it.
TEST(WindowMonitor, PauseFilterCopyAndClear)
{
    using D = trace::Direction;
    using C = protocol::Command;
    const trace::Record lines[] = {
        line(D::Link, "", std::nullopt, "conectado"),
        line(D::Sent, "000C0C", C::ReadClock),
        line(D::Received, "000C11150B111E0000", C::ReadClock),
        line(D::GivenUp, "FF", std::nullopt),
        line(D::Sent, "000707", C::DeviceCount),
        // Added while paused.
        line(D::Sent, "000C0C", C::ReadClock),
        line(D::Link, "", std::nullopt, "desconectado"),
    };
    ui::TraceStore store(10);
    ui::ProtocolMonitor monitor(store);
    monitor.show();
    const auto click = [&](const char* name) {
        monitor.findChild<QPushButton*>(QString::fromLatin1(name))->click();
    };
    const auto caption = [&](const char* name) {
        return monitor.findChild<QPushButton*>(QString::fromLatin1(name))->text();
    };

    for (int i = 0; i < 5; ++i)
        store.add(lines[i]);
    store.take();
    ASSERT_EQ(rows(monitor), 5);
    EXPECT_EQ(row(monitor, 3).mid(Column::Direction),
              (QStringList{"descartado", "FF", "início desconhecido", ""}));

    EXPECT_EQ(caption("btPausar"), QStringLiteral("Pausar"));
    click("btPausar");
    EXPECT_EQ(caption("btPausar"), QStringLiteral("Continuar"));
    store.add(lines[5]);
    store.add(lines[6]);
    store.take();
    EXPECT_EQ(rows(monitor), 5);
    click("btPausar");
    EXPECT_EQ(caption("btPausar"), QStringLiteral("Pausar"));
    ASSERT_EQ(rows(monitor), 7);
    EXPECT_EQ(row(monitor, 6)[Column::Command], QStringLiteral("desconectado"));

    auto* commands = monitor.findChild<QComboBox*>(QStringLiteral("cbComando"));
    const int readClock = commands->findText(QStringLiteral("Ler data e hora"));
    ASSERT_GE(readClock, 0);
    commands->setCurrentIndex(readClock);
    emit commands->activated(readClock);
    ASSERT_EQ(rows(monitor), 3);

    monitor.table()->selectAll();
    const QString copied = trace::textLine(lines[1]) + u'\n' + trace::textLine(lines[2]) + u'\n' +
                           trace::textLine(lines[5]);
    QGuiApplication::clipboard()->clear();
    click("btCopiar");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), copied);
    QGuiApplication::clipboard()->clear();
    monitor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&monitor));
    QTest::keyClick(monitor.table(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), copied);
    EXPECT_EQ(QGuiApplication::clipboard()->text().section(u'\n', 0, 0),
              QStringLiteral("16:30:01.123  >  00 0C 0C  Ler data e hora"));

    click("btLimpar");
    EXPECT_EQ(rows(monitor), 0);
    EXPECT_EQ(store.size(), 0u);
}

// A flood of garbage is given up in runs of a read's length, and the store keeps the trace
// from start-up whether or not the monitor was ever opened: 100,000 such lines once held
// about 400 MB. A long run keeps its first bytes and counts the rest; the store holds at
// most its byte bound, dropping and counting the oldest lines.
TEST(WindowTraceStore, BoundedInBytesTooALongRunKeepsItsCount)
{
    const trace::Record run =
        line(trace::Direction::GivenUp, std::string(2 * 4096, 'F').c_str(), std::nullopt);
    constexpr std::size_t kLines = 120000;
    const struct {
        const char* name;
        std::size_t byteBound;
        std::size_t kept; // 0: as many as the byte bound holds
    } cases[] = {
        {"the defaults", ui::TraceStore::kDefaultBytes, ui::TraceStore::kDefaultLines},
        {"a byte bound below the lines'", 1 << 20, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::TraceStore store(ui::TraceStore::kDefaultLines, c.byteBound);
        ui::ProtocolMonitor monitor(store);
        for (std::size_t i = 0; i < kLines; ++i) {
            store.add(run);
            // Taken in as the window would, a few times a second.
            if (i % 10000 == 9999)
                store.take();
        }
        store.take();
        EXPECT_EQ(store.size() + store.dropped(), kLines);
        EXPECT_LE(store.heldBytes(), c.byteBound);
        if (c.kept > 0) {
            EXPECT_EQ(store.size(), c.kept);
        } else {
            EXPECT_GT(store.heldBytes() + ui::TraceStore::cost(store.at(0)), c.byteBound);
        }

        const trace::Record& newest = store.at(store.size() - 1);
        EXPECT_EQ(newest.bytes.size(), ui::TraceStore::kKeptGivenUpBytes);
        EXPECT_EQ(newest.bytes.size() + newest.omitted, 4096u);
        const QString shown = trace::textLine(newest);
        EXPECT_TRUE(shown.endsWith(QStringLiteral("FF … (mais 3840 bytes)  início desconhecido")))
            << shown.toStdString();
        EXPECT_EQ(trace::jsonLine(newest).value(QStringLiteral("bytesOmitidos")).toInteger(), 3840);
        EXPECT_EQ(row(monitor, rows(monitor) - 1)[Column::Bytes], trace::bytesText(newest));
        const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
        EXPECT_EQ(monitor.notice(),
                  QStringLiteral("Linhas mais antigas descartadas: %1 (ficam as %2 mais recentes)")
                      .arg(brazil.toString(qulonglong(store.dropped())),
                           brazil.toString(qulonglong(store.size()))));

        // A short run has nothing left out.
        store.add(line(trace::Direction::GivenUp, "FFFE", std::nullopt));
        store.take();
        EXPECT_EQ(store.at(store.size() - 1).omitted, 0u);
        EXPECT_FALSE(
            trace::jsonLine(store.at(store.size() - 1)).contains(QStringLiteral("bytesOmitidos")));
    }
}

// The size the operator left it at, in a settings file of the test's own.
TEST(WindowMonitor, RemembersItsSize)
{
    ASSERT_TRUE(QStandardPaths::isTestModeEnabled());
    QFile::remove(ui::toolSettingsPath());
    {
        Program program;
        ui::ProtocolMonitor& monitor = program.shell().openMonitor();
        monitor.resize(701, 333);
        monitor.close();
    }
    Program program;
    EXPECT_EQ(program.shell().openMonitor().size(), QSize(701, 333));
}

} // namespace
} // namespace brevast::uitest
