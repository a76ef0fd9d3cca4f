// The window against the simulated central, in the same process on 127.0.0.1: the
// connection, every page's exchanges, and demo mode.
#include "connection/session.h"
#include "protocol/answers.h"
#include "protocol/event_report.h"
#include "protocol/frame.h"
#include "sim_frames.h"
#include "window_support.h"

#include <QCheckBox>
#include <QDateTime>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <gmock/gmock.h>

namespace brevast::uitest {
namespace {

using ::testing::IsEmpty;

// A central of its own, for the window of a plain start (no demo).
class WindowWithCentral : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(central.listen(0)); }

    // The device list of a central holding `records`, read on the devices page, its box closed.
    QListWidget* listed(const QStringList& records)
    {
        EXPECT_TRUE(central.setRecords(records));
        EXPECT_TRUE(program.connectTo(central.port()));
        program.get<QTabWidget>("pcGuias")->setCurrentIndex(1);
        program.click("btLerDisp");
        EXPECT_TRUE(program.waitBox(connection::kReadingFinished));
        program.closeBoxes();
        return program.get<QListWidget>("lsDisp");
    }

    sim::CentralSim central;
    Program program;
};

TEST_F(WindowWithCentral, ConnectAndDisconnect)
{
    ASSERT_TRUE(program.connectTo(central.port()));
    EXPECT_EQ(program.text("btConectar"), QStringLiteral("Desconectar"));
    EXPECT_FALSE(program.get("GroupBox1")->isEnabled());
    EXPECT_FALSE(busy());
    EXPECT_TRUE(QTest::qWaitFor([&] { return central.clientCount() == 1; }, kWaitMs));

    program.click("btConectar");
    EXPECT_FALSE(program.pagesShown());
    EXPECT_EQ(program.text("btConectar"), QStringLiteral("Conectar"));
    EXPECT_TRUE(program.get("GroupBox1")->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return central.clientCount() == 0; }, kWaitMs));
    EXPECT_THAT(program.boxes().texts(), IsEmpty());

    // And again, showing the page that was last active.
    program.get<QTabWidget>("pcGuias")->setCurrentIndex(2);
    program.click("btConectar");
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.pagesShown(); }, kWaitMs));
    EXPECT_EQ(program.get<QTabWidget>("pcGuias")->currentIndex(), 2);
}

TEST_F(WindowWithCentral, RefusedAddressPortAndConnection)
{
    // A port where nothing listens: taken and given back at once.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString closedPort = QString::number(probe.serverPort());
    probe.close();

    struct Case {
        QString ip, port, message;
    };
    const Case cases[] = {
        {"1.2.3", "9000", q(connection::kInvalidAddress)},
        {"127.0.0.01", "9000", q(connection::kInvalidAddress)},
        {"127.0.0.1", "0", q(connection::kInvalidPort)},
        {"127.0.0.1", "65536", q(connection::kInvalidPort)},
        {"127.0.0.1", "abc", q(connection::kInvalidPort)},
        {"127.0.0.1", "", q(connection::kInvalidPort)},
        // The number is the platform's (111 on Linux).
        {"127.0.0.1", closedPort, q(connection::kSocketErrorPrefix)},
    };
    for (const Case& c : cases) {
        program.window().setAddress(c.ip, c.port);
        program.click("btConectar");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !program.boxes().texts().isEmpty(); }, kWaitMs));
        const QStringList shown = program.boxes().texts();
        ASSERT_EQ(shown.size(), 1) << c.message.toStdString();
        EXPECT_TRUE(shown.front().startsWith(c.message)) << shown.front().toStdString();
        if (c.message != q(connection::kSocketErrorPrefix)) {
            EXPECT_EQ(shown.front(), c.message);
        }
        EXPECT_FALSE(program.pagesShown());
        EXPECT_EQ(program.text("btConectar"), QStringLiteral("Conectar"));
        EXPECT_TRUE(program.get("GroupBox1")->isEnabled());
        EXPECT_FALSE(busy());
        program.closeBoxes();
    }
}

TEST_F(WindowWithCentral, LostConnectionReturnsToTheDisconnectedLook)
{
    ASSERT_TRUE(program.connectTo(central.port()));
    central.close();
    ASSERT_TRUE(program.waitBox(connection::kConnectionLost));
    EXPECT_FALSE(program.pagesShown());
    EXPECT_EQ(program.text("btConectar"), QStringLiteral("Conectar"));
    EXPECT_TRUE(program.get("GroupBox1")->isEnabled());
    EXPECT_EQ(program.boxes().texts().size(), 1);
}

TEST_F(WindowWithCentral, ClockAnswerAndBoxLook)
{
    central.setClock(QDateTime(QDate(2017, 11, 15), QTime(10, 30, 0)));
    central.setClockFrozen(true);
    ASSERT_TRUE(program.connectTo(central.port()));
    program.click("btLerRelogio");
    EXPECT_TRUE(busy());
    ASSERT_TRUE(program.waitBox(QStringLiteral("15/11/17 10:30:00")));
    EXPECT_FALSE(busy());

    QMessageBox* box = program.boxes().current();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Brevast"));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->buttons().size(), 1);
    EXPECT_NE(box->button(QMessageBox::Ok), nullptr);
}

TEST_F(WindowWithCentral, NoAnswerEndsInTheTimeoutMessage)
{
    sim::Faults silent;
    silent.silentCommands = {0x0C};
    central.setFaults(silent);
    ASSERT_TRUE(program.connectTo(central.port()));
    program.click("btLerRelogio");
    EXPECT_TRUE(busy());
    ASSERT_TRUE(program.waitBox(connection::kNoAnswer));
    EXPECT_FALSE(busy());
    EXPECT_TRUE(program.pagesShown());
}

// An open box holds back neither the socket nor the boxes behind it.
TEST_F(WindowWithCentral, MessageBoxesNeverHoldBackTheSocket)
{
    central.setClock(QDateTime(QDate(2018, 3, 1), QTime(9, 5, 7)));
    central.setClockFrozen(true);
    ASSERT_TRUE(program.connectTo(central.port()));
    program.click("btModoRemoto");
    ASSERT_TRUE(program.waitBox(connection::kRemoteModeSent));

    central.sendEventReport(QByteArray::fromHex("0004010A12345610300015111711010101A000DC"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.text("lbSerial") == "A123456"; }, kWaitMs));
    program.click("btLerRelogio");
    ASSERT_TRUE(program.waitBox(QStringLiteral("01/03/18 09:05:07")));

    EXPECT_EQ(program.boxes().texts(),
              (QStringList{q(connection::kRemoteModeSent), QStringLiteral("01/03/18 09:05:07")}));
    EXPECT_EQ(program.boxes().current()->text(), q(connection::kRemoteModeSent));
    program.boxes().close();
    ASSERT_NE(program.boxes().current(), nullptr);
    EXPECT_EQ(program.boxes().current()->text(), QStringLiteral("01/03/18 09:05:07"));
}

TEST_F(WindowWithCentral, EventReportsFillTheNineTexts)
{
    struct Case {
        QByteArray report;
        QStringList texts; // edFrame, lbTipo, lbSerial, lbDataHora, lbDisp, lbUnid, lbBloco,
                           // lbSaida, lbBat
    };
    const QString no = QStringLiteral("- - - -");
    const Case cases[] = {
        {QByteArray::fromHex("0004010A12345610300015111711010101A000DC"),
         {"01 0A12345610300015111711010101A000", "Dispositivo acionado", "A123456",
          "15/11/17 10:30:00", "Receptor TX 2", "101", "Bloco B", "Saída 3", "Bateria FRACA"}},
        {QByteArray::fromHex("00040150000000235959311217130000002"
                             "7CC8A"),
         {"01 500000002359593112171300000027CC", "Entrada digital (Receptor)", no,
          "31/12/17 23:59:59", "Receptor TX 4", no, no, "Saída 3 | Tecla 8", no}},
    };
    const char* controls[] = {"edFrame", "lbTipo",  "lbSerial", "lbDataHora", "lbDisp",
                              "lbUnid",  "lbBloco", "lbSaida",  "lbBat"};
    ASSERT_TRUE(program.connectTo(central.port()));
    for (const Case& c : cases) {
        ASSERT_TRUE(central.sendEventReport(c.report));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return program.text("edFrame") == c.texts[0]; }, kWaitMs));
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(program.text(controls[i]), c.texts[i]) << controls[i];
    }
    EXPECT_FALSE(busy());
    EXPECT_THAT(program.boxes().texts(), IsEmpty());
}

TEST_F(WindowWithCentral, RelayButtonsSendThePageChoices)
{
    struct Case {
        int receiver, can, relay;
        bool event;
        sim::RelayCommand sent;
    };
    const Case cases[] = {
        {0, 0, 1, true, {0x01, 0, 1, true}},
        {2, 7, 4, false, {0x03, 7, 4, false}},
        {3, 4, 2, true, {0x06, 4, 2, true}},
    };
    ASSERT_TRUE(program.connectTo(central.port()));
    for (const Case& c : cases) {
        program.get<QComboBox>("cbDisp")->setCurrentIndex(c.receiver);
        program.get<QComboBox>("cbCAN")->setCurrentIndex(c.can);
        program.get<QCheckBox>("cxEVT")->setChecked(c.event);
        const int before = int(central.relayLog().size());
        program.click(QStringLiteral("btR%1").arg(c.relay).toLatin1().constData());
        ASSERT_TRUE(QTest::qWaitFor([&] { return central.relayLog().size() > before; }, kWaitMs));
        EXPECT_EQ(central.relayLog().last(), c.sent);
    }
}

// Records of a long download reach the list in batches; when the end is shown every line is
// there, in order, and reading again starts from an empty list.
TEST_F(WindowWithCentral, ALongDownloadIsWholeAndInOrderWhenItsEndIsShown)
{
    central.fillRecords(3000);
    ASSERT_TRUE(program.connectTo(central.port()));
    auto* list = program.get<QListWidget>("lsDisp");
    for (int reading = 0; reading < 2; ++reading) {
        // The program's own loop, which waits for the socket, instead of polling: three
        // thousand round trips with the central in the same thread.
        QEventLoop loop;
        QObject::connect(&program.boxes(), &ui::MessageBoxes::shown, &loop, &QEventLoop::quit);
        QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
        program.click("btLerDisp");
        loop.exec();
        ASSERT_EQ(program.boxes().texts(), QStringList{q(connection::kReadingFinished)});
        const QStringList records = central.records();
        ASSERT_EQ(list->count(), records.size());
        for (int row : {0, 1, 1499, 2998, 2999})
            EXPECT_EQ(list->item(row)->text(), records[row]) << row;
        program.closeBoxes();
    }
}

TEST_F(WindowWithCentral, DownloadShowAndDeleteDevices)
{
    // A remote control whose texts are known, and a record of a type the table lacks.
    const QString remote = QStringLiteral("11ABCDEF0A1B010101020343415341") +
                           QStringLiteral("20").repeated(14) +
                           QStringLiteral("00060341424331323334");
    QString unknown = remote;
    unknown[0] = QLatin1Char('4');
    unknown[7] = QLatin1Char('0');
    ASSERT_TRUE(central.setRecords({remote, unknown}));
    ASSERT_TRUE(program.connectTo(central.port()));

    program.click("btLerDisp");
    ASSERT_TRUE(program.waitBox(connection::kReadingFinished));
    EXPECT_FALSE(busy());
    EXPECT_EQ(program.text("lbQuantDisp"), QStringLiteral("2"));
    auto* list = program.get<QListWidget>("lsDisp");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), remote);
    program.closeBoxes();

    const auto clickLine = [&](int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    };
    clickLine(0);
    const std::pair<const char*, QString> shown[] = {
        {"lbTipoD", "Controle"},
        {"lbSerialD", "1ABCDEF"},
        {"lbContaD", "0A1B"},
        {"lbUnidD", "101"},
        {"lbBlocoD", "B"},
        {"lbGrupoD", "2"},
        {"lbHabD", "1 2 "},
        {"lbLabelD", QStringLiteral("CASA") + QString(14, QLatin1Char(' '))},
        {"lbAcionD", "0"},
        {"lbBatD", "0"},
        {"lbVeiculoD", "FIAT | BRANCO | ABC1234"},
    };
    for (const auto& [label, text] : shown)
        EXPECT_EQ(program.text(label), text) << label;
    clickLine(1);
    EXPECT_EQ(program.text("lbTipoD"), QStringLiteral("Desconhecido"));

    // Delete the first line: the question, then the news, then the list read again.
    clickLine(0);
    program.click("btApagarDisp");
    QMessageBox* question = program.boxes().current();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), q(connection::kDeleteQuestion));
    EXPECT_EQ(question->windowTitle(), q(connection::kDeleteCaption));
    EXPECT_EQ(question->icon(), QMessageBox::Question);
    EXPECT_EQ(question->defaultButton(), question->button(QMessageBox::Yes));
    program.boxes().close(QMessageBox::Yes);
    ASSERT_TRUE(program.waitBox(protocol::kDeletionSuccess));
    program.closeBoxes();
    ASSERT_TRUE(program.waitBox(connection::kReadingFinished));
    EXPECT_EQ(program.text("lbQuantDisp"), QStringLiteral("1"));
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), unknown);
    program.closeBoxes();

    // With no line selected there is nothing to ask.
    program.click("btApagarDisp");
    EXPECT_THAT(program.boxes().texts(), IsEmpty());
}

// A hostile central once flooded the window with deletion news: each answer queued a box past
// the bound, and each "OK" read the list again. Whether or not a deletion was asked, the
// flood leaves one box, and its close reads the list at most once.
TEST_F(WindowWithCentral, AFloodOfDeletionNewsLeavesOneBoxAndAtMostOneReading)
{
    const protocol::Bytes news = protocol::encodeFrame("00430400");
    QByteArray flood;
    for (int i = 0; i < 10000; ++i)
        flood += QByteArray(reinterpret_cast<const char*>(news.data()), qsizetype(news.size()));
    // An event report behind it says when the window has taken the whole flood in.
    flood += sim::sampleEventReport(0, QDateTime(QDate(2017, 11, 15), QTime(10, 30, 0)));
    const auto requestsOf = [&](std::uint8_t command) {
        const QList<QByteArray> requests = central.requests();
        return std::count_if(requests.begin(), requests.end(), [&](const QByteArray& request) {
            return request.size() > 1 && std::uint8_t(request[1]) == command;
        });
    };
    const auto listReadings = [&] {
        return requestsOf(0x07);
    };

    auto* list =
        listed({QStringLiteral("11ABCDEF0A1B010101020343415341") +
                QStringLiteral("20").repeated(14) + QStringLiteral("00060341424331323334")});
    ASSERT_EQ(list->count(), 1);

    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "a deletion asked" : "nobody asked");
        program.get<QLineEdit>("edFrame")->clear();
        central.clearRequests();
        if (asked) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->item(0)).center());
            program.click("btApagarDisp");
            ASSERT_TRUE(program.boxes().close(QMessageBox::Yes));
            // Its own answer goes out first.
            ASSERT_TRUE(QTest::qWaitFor([&] { return requestsOf(0x43) == 1; }, kWaitMs));
        }
        central.sendFrame(flood);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !program.text("edFrame").isEmpty(); }, kWaitMs));
        ASSERT_EQ(program.boxes().texts(), QStringList{q(protocol::kDeletionSuccess)});

        // The central holds no record after the deletion: the reading ends without a box.
        program.closeBoxes();
        if (asked) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return listReadings() == 1; }, kWaitMs));
        }
        QTest::qWait(100);
        EXPECT_EQ(listReadings(), asked ? 1 : 0);
        EXPECT_THAT(program.boxes().texts(), IsEmpty());
    }
}

// The details and "Apagar Dispositivo" follow the selected line only. Entering the list by Tab
// makes a line current without selecting it: nothing is shown and nothing can be deleted.
// The arrow keys select; a click below the lines keeps the selection; the question, in
// Portuguese, deletes the selected record and no other.
TEST_F(WindowWithCentral, DetailsAndDeletionFollowTheSelectedLineOnly)
{
    // Remote controls told apart by their serials (offsets 1 to 7).
    const QString remote = QStringLiteral("11ABCDEF0A1B010101020343415341") +
                           QStringLiteral("20").repeated(14) +
                           QStringLiteral("00060341424331323334");
    QStringList records;
    QStringList serials;
    for (int i = 0; i < 3; ++i) {
        serials << QStringLiteral("1ABCDE%1").arg(i);
        records << QString(remote).replace(1, 7, serials.last());
    }
    auto* list = listed(records);
    ASSERT_EQ(list->count(), 3);

    const auto selectedRow = [&] {
        const QList<QListWidgetItem*> lines = list->selectedItems();
        return lines.size() == 1 ? list->row(lines.first()) : -1;
    };
    const auto shownSerial = [&] {
        return program.text("lbSerialD");
    };
    const QString none = q(protocol::kNoValue);

    program.shell().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&program.shell()));
    auto* read = program.get<QPushButton>("btLerDisp");
    read->setFocus(Qt::TabFocusReason);
    QTest::keyClick(read, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_EQ(shownSerial(), none);
    EXPECT_EQ(program.text("lbTipoD"), none);
    program.click("btApagarDisp");
    EXPECT_THAT(program.boxes().texts(), IsEmpty());

    // Each arrow key selects a line, and the details are the selected line's.
    QTest::keyClick(list, Qt::Key_Down);
    const int first = selectedRow();
    ASSERT_NE(first, -1);
    EXPECT_EQ(shownSerial(), serials[first]);
    QTest::keyClick(list, Qt::Key_Up);
    const int picked = selectedRow();
    ASSERT_NE(picked, -1);
    EXPECT_NE(picked, first);
    EXPECT_EQ(shownSerial(), serials[picked]);

    // Below the lines.
    const QPoint blank(list->viewport()->width() / 2, list->viewport()->height() - 3);
    ASSERT_FALSE(list->indexAt(blank).isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, blank);
    EXPECT_EQ(selectedRow(), picked);
    EXPECT_EQ(shownSerial(), serials[picked]);

    program.click("btApagarDisp");
    QMessageBox* question = program.boxes().current();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), q(connection::kDeleteQuestion));
    // The button texts carry their shortcut letter after "&".
    EXPECT_EQ(question->button(QMessageBox::Yes)->text().remove(u'&'), QStringLiteral("Sim"));
    EXPECT_EQ(question->button(QMessageBox::No)->text().remove(u'&'), QStringLiteral("Não"));
    program.boxes().close(QMessageBox::Yes);
    ASSERT_TRUE(program.waitBox(protocol::kDeletionSuccess));
    program.closeBoxes();
    ASSERT_TRUE(program.waitBox(connection::kReadingFinished));
    program.closeBoxes();
    records.removeAt(picked);
    EXPECT_EQ(central.records(), records);
    // The list read again: no line is selected, so no details are shown.
    ASSERT_EQ(list->count(), 2);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_EQ(shownSerial(), none);
}

TEST_F(WindowWithCentral, HostileRecordTextsAreShownLiterally)
{
    // A card whose label and plate hold markup, entities, control codes and bytes above 0x7F.
    const QByteArray label = QByteArrayLiteral("<img src=x>&lt;\x1B\x85\xE9");
    const QByteArray plate = QByteArrayLiteral("&lt;\x01\xFF\x80");
    ASSERT_EQ(label.size(), 18);
    ASSERT_EQ(plate.size(), 7);
    const QString record = QStringLiteral("3012345600000001000000") +
                           QString::fromLatin1(label.toHex().toUpper()) + QStringLiteral("000000") +
                           QString::fromLatin1(plate.toHex().toUpper());
    ASSERT_TRUE(central.setRecords({record}));
    ASSERT_TRUE(program.connectTo(central.port()));
    program.click("btLerDisp");
    ASSERT_TRUE(program.waitBox(connection::kReadingFinished));
    program.closeBoxes();
    auto* list = program.get<QListWidget>("lsDisp");
    ASSERT_EQ(list->count(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());

    EXPECT_EQ(program.text("lbLabelD"), QString::fromLatin1(label));
    EXPECT_EQ(program.text("lbVeiculoD"),
              QStringLiteral("AUDI | AMARELO | ") + QString::fromLatin1(plate));
    for (const char* name : {"lbLabelD", "lbVeiculoD"})
        EXPECT_EQ(program.get<QLabel>(name)->textFormat(), Qt::PlainText) << name;
}

TEST_F(WindowWithCentral, RegistrationSendsTheFormAndShowsTheAnswer)
{
    ASSERT_TRUE(central.setRecords({}));
    ASSERT_TRUE(program.connectTo(central.port()));
    program.pick("cbDisp2", 1);
    program.type("edSerial", "abc");
    program.get<QComboBox>("cbUnidade")->setCurrentIndex(101);
    program.get<QComboBox>("cbBloco")->setCurrentIndex(1);
    program.get<QListWidget>("clRecs")->item(1)->setCheckState(Qt::Checked);
    // Typed as the edit takes keys; the accented letter comes in like a composed key.
    program.type("edIdentificacao", "jo");
    program.get<QLineEdit>("edIdentificacao")->insert(QStringLiteral("ão"));
    program.click("btCadastrar");
    EXPECT_EQ(program.text("edSerial"), QStringLiteral("000ABC"));
    EXPECT_TRUE(busy());
    ASSERT_TRUE(program.waitBox(protocol::kRegistrationSuccess));
    EXPECT_FALSE(busy());
    ASSERT_EQ(central.records().size(), 1);
    // Type 2, serial, counter 0000, unit 1 01, block 1, group 0, receiver 2, the label.
    EXPECT_TRUE(central.records().front().startsWith(QStringLiteral("20000ABC00000101010002") +
                                                     QStringLiteral("4A4FC34F")))
        << central.records().front().toStdString();
}

TEST_F(WindowWithCentral, PresentedDevicesFillTheForm)
{
    ASSERT_TRUE(program.connectTo(central.port()));
    auto* types = program.get<QComboBox>("cbDisp2");

    ASSERT_TRUE(central.presentDevice42(1, QStringLiteral("A123456"), QStringLiteral("0007")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.text("edSerial") == "A123456"; }, kWaitMs));
    EXPECT_EQ(types->currentIndex(), 0);
    EXPECT_EQ(program.text("edContador"), QStringLiteral("0007"));

    // An active tag: its counter is shown although the field is fixed for that type.
    ASSERT_TRUE(central.presentDevice42(2, QStringLiteral("ABCDEF"), QStringLiteral("1234")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.text("edSerial") == "ABCDEF"; }, kWaitMs));
    EXPECT_EQ(types->currentIndex(), 1);
    EXPECT_EQ(program.text("edContador"), QStringLiteral("1234"));
    EXPECT_TRUE(program.get("btConvWie")->isEnabled());

    // The same type through command 46: the change rules run anyway and reset the counter.
    ASSERT_TRUE(central.presentDevice46(2, QStringLiteral("123456")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.text("edSerial") == "123456"; }, kWaitMs));
    EXPECT_EQ(types->currentIndex(), 1);
    EXPECT_EQ(program.text("edContador"), QStringLiteral("0000"));

    ASSERT_TRUE(central.presentDevice46(6, QStringLiteral("00BEEF")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.text("edSerial") == "00BEEF"; }, kWaitMs));
    EXPECT_EQ(types->currentIndex(), 4);
    EXPECT_FALSE(busy());
    EXPECT_THAT(program.boxes().texts(), IsEmpty());
}

// Demo mode: its own central, its address filled in, the stand-in comparison loaded.
class WindowDemo : public ::testing::Test {
protected:
    Program program{true};
};

// As `brevast --demo` starts: the central comes from its own library, beside the program, and
// answers as the simulator does.
TEST(WindowDemoLibrary, TheCentralIsLoadedFromItsLibrary)
{
    app::Composition::Options o = options(true);
    o.makeDemoCentral = nullptr;
    o.demoRecords = 7;
    Program program(o);
    const app::DemoCentral* central = program.composition().central();
    ASSERT_NE(central, nullptr);
    EXPECT_THAT(program.boxes().texts(), IsEmpty());
    EXPECT_EQ(program.text("edPorta"), QString::number(central->port()));
    program.click("btConectar");
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.pagesShown(); }, kWaitMs));
    program.get<QTabWidget>("pcGuias")->setCurrentIndex(1);
    program.click("btLerDisp");
    ASSERT_TRUE(program.waitBox(connection::kReadingFinished));
    EXPECT_EQ(program.get<QListWidget>("lsDisp")->count(), 7);
}

TEST_F(WindowDemo, FreeIdIsKeptWholeAndLinkedAsItsValue)
{
    sim::CentralSim& central = *program.central();
    ASSERT_TRUE(program.connectTo(central.port()));
    // The central's own answer to the free ID request is held back; 65280 (0xFF00) is sent
    // in its place.
    sim::Faults silent;
    silent.silentCommands = {0x3B};
    central.setFaults(silent);
    central.setLinkStatusOverride(0);

    program.pick("cbDisp2", 3);
    central.clearRequests();
    program.click("btIdVago");
    EXPECT_TRUE(busy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !central.requests().isEmpty(); }, kWaitMs));
    central.setFaults({});
    central.sendFrame(QByteArray::fromHex("003B00FF003A"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.text("edContador") == "65280"; }, kWaitMs));
    EXPECT_FALSE(busy());
    // Typing is limited, the tool's text is not.
    QTest::keyClicks(program.get("edContador"), "1");
    EXPECT_EQ(program.text("edContador"), QStringLiteral("65280"));

    central.clearRequests();
    program.click("btVincularDigital");
    ASSERT_TRUE(program.waitBox(protocol::kLinkSuccess));
    QByteArray link;
    for (const QByteArray& request : central.requests()) {
        if (request.size() > 1 && std::uint8_t(request[1]) == 0x4A)
            link = request;
    }
    ASSERT_EQ(link.size(), 683);
    EXPECT_EQ(link.mid(2, 4).toHex().toUpper(), QByteArray("FF0002A4"));
    EXPECT_EQ(program.text("edContador"), QStringLiteral("65280"));
}

TEST_F(WindowDemo, FullFingerprintLink)
{
    EXPECT_EQ(program.text("edIP"), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(program.text("edPorta"), QString::number(program.central()->port()));
    program.click("btConectar");
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.pagesShown(); }, kWaitMs));

    // A fingerprint credential on a free ID, then its two fingers linked to it.
    program.pick("cbDisp2", 3);
    program.click("btIdVago");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !program.text("edContador").isEmpty(); }, kWaitMs));
    const QString id = program.text("edContador");
    program.click("btCadastrar");
    ASSERT_TRUE(program.waitBox(protocol::kRegistrationSuccess));
    program.closeBoxes();

    program.click("btVincularDigital");
    EXPECT_TRUE(busy());
    EXPECT_EQ(program.text("lblMsgDigital"), QStringLiteral("Coloque Dedo 1 na Bio. Mestre..."));
    ASSERT_TRUE(program.waitBox(protocol::kLinkSuccess));
    EXPECT_EQ(program.text("lblMsgDigital"), QStringLiteral("- - - -"));
    EXPECT_EQ(program.text("edContador"), id.rightJustified(4, QLatin1Char('0')));
    EXPECT_FALSE(busy());
    EXPECT_EQ(program.boxes().texts().size(), 1);
}

} // namespace
} // namespace brevast::uitest
