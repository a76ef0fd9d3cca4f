/*
 * Drives the command line with chosen arguments and compares its exit code, standard output and
 * standard error with fixed expectations. The in-process tests go through cli(), or cliJson() when
 * the result is read as an object, and both end in runCli(); the CliProcess tests start the built
 * program instead. Exit code 0 means a result, 1 a negative verdict or a failed connection, and 2
 * refused input. A refusal leaves standard output empty and puts its reason on standard error. The
 * Qt message handler is shared by the whole process, so the tests that replace it put the default
 * back.
 */
#include "cli/qt_messages.h"
#include "cli_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using brevast::cli::testing::CliRun;

// Standard error counts as no terminal here, through runCli's default, so no progress bar mixes
// into the error lines that the tests count.
CliRun cli(const QStringList& arguments)
{
    return brevast::cli::testing::runCli(arguments);
}

// Takes the list by value because << appends to it, which leaves the caller's list as it was. The
// option goes last, which works because options are also accepted after the verb and its
// arguments.
CliRun cliJson(QStringList arguments)
{
    return cli(arguments << QStringLiteral("--json"));
}

// Cuts at each blank and drops empty pieces, so "wiegand 5 7" gives three arguments. An argument
// that holds a blank, or is empty, cannot be written this way; such tests build the QStringList by
// hand.
QStringList words(const char* text)
{
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

// Compares the listed keys only, so an extra key goes unnoticed. toString() turns a missing key
// and a value that is not a string into empty text, so numbers, booleans and nulls such as
// tipoIndice or contadorId need a check of their own.
void expectKeys(const QJsonObject& object,
                std::initializer_list<std::pair<const char*, const char*>> expected)
{
    for (const auto& [key, value] : expected)
        EXPECT_EQ(object.value(QString::fromUtf8(key)).toString().toStdString(), value) << key;
}

TEST(CliDecode, EventReportsGiveTheNineTexts)
{
    // The closing DC is the low byte of the sum of the bytes before it, 1DC. The serial is
    // 0A123456 without its first digit. The time 10 30 00 comes before the date 15 11 17, and
    // their hexadecimal digits are read as decimal ones.
    const CliRun first =
        cliJson(words("decode 00 04 01 0A 12 34 56 10 30 00 15 11 17 11 01 01 01 A0 00 DC"));
    EXPECT_EQ(first.code, 0);
    // The frame text leaves out the leading 00 04 and the closing checksum, and sets the first
    // remaining byte apart with a blank.
    expectKeys(first.object(), {{"frame", "01 0A12345610300015111711010101A000"},
                                {"tipo", "Dispositivo acionado"},
                                {"serialSenhaId", "A123456"},
                                {"dataHora", "15/11/17 10:30:00"},
                                {"dispositivoCan", "Receptor TX 2"},
                                {"unidade", "101"},
                                {"bloco", "Bloco B"},
                                {"saida", "Saída 3"},
                                {"bateria", "Bateria FRACA"}});

    // Several arguments and blanks inside them make one frame.
    const CliRun second = cliJson({QStringLiteral("decode"), QStringLiteral("0004010500002A08"),
                                   QStringLiteral("05 09 01 03 18 30 0C 22 1A 00 AA 88")});
    // Here the serial is a number shown in decimal with at least four digits: 2A is 42, so 0042.
    // The unit bytes 0C 22 hold 12 and 34, read together as 1234.
    expectKeys(second.object(), {{"tipo", "Dispositivo acionado (BM)(FH)"},
                                 {"serialSenhaId", "0042"},
                                 {"dataHora", "01/03/18 08:05:09"},
                                 {"dispositivoCan", "Receptor CT/CTW 1"},
                                 {"unidade", "1234"},
                                 {"bloco", "Bloco 1"},
                                 {"saida", "Saída 1"},
                                 {"bateria", "- - - -"}});

    // Without --json the fields come on one line joined by " | ". A field without a value reads "-
    // - - -", so the others keep their places.
    const CliRun third =
        cli(words("decode 00 04 01 50 00 00 00 23 59 59 31 12 17 13 00 00 00 27 CC 8A"));
    EXPECT_EQ(third.out.toStdString(),
              "01 500000002359593112171300000027CC | Entrada digital (Receptor) | - - - - | "
              "31/12/17 23:59:59 | Receptor TX 4 | - - - - | - - - - | Saída 3 | Tecla 8 | "
              "- - - -\n");
}

TEST(CliDecode, AnswersOfEveryOtherKind)
{
    // One answer, the single key it must print and that key's value. A missing key reads as
    // undefined, which does not equal null, so the null cases prove that the key is printed even
    // when the status has no text.
    struct Case {
        const char* hex;
        const char* key;
        QJsonValue value;
    };
    // Two-byte values are high byte first: 0100 gives the number 256, and FF00 gives 65280, as a
    // string. FFFF in the same place gives a message instead of an ID. The last two entries carry
    // a type that their command does not report, 06 under 2A and 01 under 2E; they are ignored,
    // yet the exit code stays 0.
    const Case cases[] = {
        {"000C151117103000BB", "dataHora", QStringLiteral("15/11/17 10:30:00")},
        {"0007010008", "quantidade", 256},
        {"000B0B", "mensagem", QStringLiteral("Data e Hora enviadas com sucesso!")},
        {"001D001D", "mensagem", QStringLiteral("Receptores Atualizados com sucesso!")},
        {"001D011E", "mensagem", QString::fromUtf8("Falha na Atualização dos Receptores!")},
        {"0043000043", "mensagem", QStringLiteral("Dispositivo cadastrado com sucesso!")},
        {"0043000346", "mensagem", QJsonValue(QJsonValue::Null)},
        {"0043040047", "mensagem", QStringLiteral("Dispositivo apagado com sucesso!")},
        {"0043040148", "mensagem", QJsonValue(QJsonValue::Null)},
        {"004AFF49", "mensagem", QString::fromUtf8("ERRO: Tamanho do Frame Digital inválido!")},
        {"004A014B", "mensagem", QJsonValue(QJsonValue::Null)},
        {"003B00FF0000", "contadorId", QStringLiteral("65280")},
        {"003B00FFFF00", "mensagem", QStringLiteral("Biometria cheia!")},
        {"002A060A123456ABCD0000", "ignorado", true},
        {"002E010000ABCDEF0000", "ignorado", true},
    };
    for (const Case& c : cases) {
        const CliRun run = cliJson({QStringLiteral("decode"), QString::fromUtf8(c.hex)});
        EXPECT_EQ(run.code, 0) << c.hex;
        const QJsonObject object = run.object();
        EXPECT_EQ(object.value(QString::fromUtf8(c.key)), c.value) << c.hex;
        // Exactly one key: an answer that printed both an ID and a message would fail here.
        EXPECT_EQ(object.size(), 1) << c.hex;
    }

    // tipoIndice is the place in the list of types, not the byte received: type byte 01 gives 0
    // here, and 06 gives 4 below.
    const QJsonObject remote = cliJson(words("decode 002A010A12345600070000")).object();
    EXPECT_EQ(remote.value(QStringLiteral("tipoIndice")).toInt(), 0);
    expectKeys(remote, {{"tipo", "Controle (TX)"}, {"serial", "A123456"}, {"contadorId", "0007"}});
    const QJsonObject passive = cliJson(words("decode 002E060000ABCDEF0000")).object();
    EXPECT_EQ(passive.value(QStringLiteral("tipoIndice")).toInt(), 4);
    // isNull() is false for a missing key, so contadorId must be printed, with null as its value.
    EXPECT_TRUE(passive.value(QStringLiteral("contadorId")).isNull());
    expectKeys(passive, {{"tipo", "TAG Passivo"}, {"serial", "ABCDEF"}});

    // A 7-byte capture answer is taken as if a capture waited, checksum unexamined.
    expectKeys(cliJson(words("decode 00 39 00 00 00 0C FF")).object(),
               {{"captura", "registrada"}, {"mensagem", "Digital já cadastrada no ID 0012"}});
    // Four leading bytes, 169 of model and a closing one make a 174-byte answer. It prints the
    // model, where the 7-byte answer above names an ID.
    const QString model = QStringLiteral("AB").repeated(169);
    const QJsonObject capture = cliJson({QStringLiteral("decode"),
                                         QStringLiteral("00390000") + model + QStringLiteral("00")})
                                    .object();
    EXPECT_EQ(capture.value(QStringLiteral("captura")).toString(), QStringLiteral("modelo"));
    EXPECT_EQ(capture.value(QStringLiteral("modelo")).toString(), model);
}

// A record of 39 bytes as 78 hexadecimal digits: type and serial (8), counter (4), unit (4),
// block, group and receivers (2 each), an 18-byte label, a 00 byte, brand and color (2 each) and a
// 7-byte plate. The decoding test reads these fields and the building test must produce the same
// text, so changing a digit means changing the expectations of both.
const char* const kRemoteRecord = "11ABCDEF0A1B010101020343415341202020202020202020202020202000"
                                  "060341424331323334";

TEST(CliDecode, RecordAnswersAndRecordTexts)
{
    const QString record = QString::fromLatin1(kRemoteRecord);
    ASSERT_EQ(record.size(), 78);
    // Lower-case digits are accepted; registro, checked below, comes back in upper case.
    const CliRun direct = cliJson({QStringLiteral("decode-record"), record.toLower()});
    EXPECT_EQ(direct.code, 0);
    const QJsonObject object = direct.object();
    // The receivers byte 03 has its two lowest bits set, hence "1 2 " with a blank after each
    // number. The label keeps the blanks that fill its 18 places.
    expectKeys(object, {{"tipo", "Controle"},
                        {"serialSenha", "1ABCDEF"},
                        {"contadorId", "0A1B"},
                        {"unidade", "101"},
                        {"bloco", "B"},
                        {"grupo", "2"},
                        {"recsDestino", "1 2 "},
                        {"identificacao", "CASA              "},
                        {"ultimoAcionamento", "0"},
                        {"bateria", "0"},
                        {"veiculo", "FIAT | BRANCO | ABC1234"}});
    EXPECT_EQ(object.value(QStringLiteral("registro")).toString(), record);
    // The key for a deletion keeps type and serial, the first 8 digits, and has zeros in the other
    // 70.
    EXPECT_EQ(object.value(QStringLiteral("chaveApagar")).toString(),
              QStringLiteral("11ABCDEF") + QString(70, u'0'));

    // The same record arriving as a command 70 answer decodes the same.
    const CliRun answer =
        cliJson({QStringLiteral("decode"), QStringLiteral("0046") + record + "00"});
    EXPECT_EQ(answer.object(), object);

    // One byte short, one byte long, and the right length with a last digit that is not
    // hexadecimal.
    for (const QString& bad : {record.left(76), record + "00", record.left(77) + "G"})
        EXPECT_EQ(cli({QStringLiteral("decode-record"), bad}).code, 2) << bad.toStdString();
}

TEST(CliDecode, BadInputIsExitTwoWithOneLineOnStandardError)
{
    // In order: half a byte, a digit that is not hexadecimal, no frame at all, a command that has
    // no decoding, an event cut short, and a command 43 whose sub-command 01 is neither
    // registration nor deletion, although its closing 44 is the correct sum.
    for (const char* arguments : {"decode 00 04 0", "decode 0G04", "decode", "decode 00 0D 01",
                                  "decode 00 04 01 0A", "decode 00 43 01 00 44"}) {
        const CliRun run = cli(words(arguments));
        EXPECT_EQ(run.code, 2) << arguments;
        EXPECT_TRUE(run.out.isEmpty()) << arguments;
        // Counting line feeds proves that the reason stands alone, with no usage text after it.
        EXPECT_EQ(run.err.count(u'\n'), 1) << arguments << ": " << run.err.toStdString();
    }
}

TEST(CliEncode, BytesOnTheWire)
{
    // The closing byte is the sum of the others modulo 256: 23 + FF + FF is 221 in hexadecimal, so
    // 21 is added.
    EXPECT_EQ(cli(words("encode 0023FFFF")).out, QStringLiteral("0023FFFF21\n"));
    // A lone 00 goes out as it is, with no checksum added.
    EXPECT_EQ(cliJson(words("encode 00")).object().value(QStringLiteral("bytes")).toString(),
              QStringLiteral("00"));
    // The last case fails although its digits are good: unlike decode, encode does not join
    // several arguments into one frame.
    for (const char* bad : {"encode 000", "encode 0G", "encode", "encode 00 0C"})
        EXPECT_EQ(cli(words(bad)).code, 2) << bad;
}

TEST(CliBuildRecord, TheRegistrationInputsAsTheEditsHoldThem)
{
    // Type 0 becomes the first digit 1, unit 101 the digits 0101, and receivers 1,2 the bits of
    // 03. Serial, label and plate are given in lower case and must come out in upper case.
    const CliRun remote = cliJson(
        words("build-record --type 0 --serial 1abcdef --counter 0a1b --unit 101 --block 1 "
              "--group 2 --receivers 1,2 --label casa --brand 6 --color 3 --plate abc1234"));
    EXPECT_EQ(remote.code, 0) << remote.err.toStdString();
    EXPECT_EQ(remote.object().value(QStringLiteral("registro")).toString(),
              QString::fromLatin1(kRemoteRecord));

    // Padding as the register button pads, and a fingerprint ID in decimal.
    EXPECT_EQ(cli(words("build-record --type 1 --serial abc")).out.left(8),
              QStringLiteral("20000ABC"));
    // The decimal 20 becomes 0014, whereas the remote control's counter above is typed in
    // hexadecimal, as 0a1b.
    EXPECT_EQ(cli(words("build-record --type 3 --counter 20")).out.left(12),
              QStringLiteral("530000000014"));
    // Label cut to 18 and plate to 7, letters upper case, Latin-1 kept.
    const QString label = cli({QStringLiteral("build-record"), QStringLiteral("--serial=1"),
                               QString::fromUtf8("--label=ação e coração do bloco b"),
                               QStringLiteral("--plate=abc12345")})
                              .out;
    // The label starts at digit 22 and takes two digits for each of its 18 characters. The cut
    // falls after "AÇÃO E CORAÇÃO DO ", and Ç is the single byte C7.
    EXPECT_EQ(label.mid(22, 36), QStringLiteral("41C7C34F204520434F5241C7C34F20444F20"));
    EXPECT_EQ(label.mid(64, 14), QStringLiteral("41424331323334"));
}

TEST(CliBuildRecord, RefusedInputsSendNothingAndSayWhy)
{
    struct Case {
        QStringList arguments;
        const char* reason;
    };
    // The serial's length limit depends on the type, so the message must name it: 7 for type 0, 6
    // for type 2. Other values do not fit their place in the record: 65536 needs more than the two
    // bytes of an ID, 10000 more than the four digits of a unit, and receiver 9 a ninth bit in a
    // one-byte mask. The € sign does not exist in Latin-1.
    const Case cases[] = {
        {words("build-record --type 1 --serial 000000"), "Campo SERIAL/SENHA/ID inválido!"},
        {words("build-record --type 5 --serial 000000"), "Campo SERIAL/SENHA/ID inválido!"},
        {words("build-record --type 3"), "Campo SERIAL/SENHA/ID inválido!"},
        {words("build-record --type 3 --counter 0"), "Campo SERIAL/SENHA/ID inválido!"},
        {words("build-record --type 0 --serial XYZ"), "Campo SERIAL/SENHA/ID inválido!"},
        {words("build-record --type 0 --serial 12345678"), "7"},
        {words("build-record --type 2 --serial 1234567"), "6"},
        {words("build-record --type 3 --counter 65536"), "Campo ID inválido!"},
        {words("build-record --type 0 --serial 1 --counter 12345"), "Contador"},
        {words("build-record --type 0 --serial 1 --counter ZZ"), "Contador"},
        {{QStringLiteral("build-record"), QStringLiteral("--serial=1"),
          QString::fromUtf8("--label=€")},
         ""},
        {words("build-record --type 6"), "--type"},
        {words("build-record --unit 10000"), "--unit"},
        {words("build-record --block -1"), ""},
        {words("build-record --group 16"), "--group"},
        {words("build-record --brand 32"), "--brand"},
        {words("build-record --color 16"), "--color"},
        {words("build-record --receivers 1,9"), "--receivers"},
        {words("build-record --unit=1e3"), "--unit"},
    };
    for (const Case& c : cases) {
        const CliRun run = cli(c.arguments);
        const std::string line = c.arguments.join(u' ').toStdString();
        EXPECT_EQ(run.code, 2) << line;
        EXPECT_TRUE(run.out.isEmpty()) << line;
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.reason)))
            << line << ": " << run.err.toStdString();
    }
}

TEST(CliCheckIpAndWiegand, ResultsAndExitCodes)
{
    // A group written 000 passes, while 01 further down does not. A valid address prints nothing
    // at all: the exit code is the whole answer.
    const CliRun good = cli(words("check-ip 192.168.000.10"));
    EXPECT_EQ(good.code, 0);
    EXPECT_TRUE(good.out.isEmpty() && good.err.isEmpty());
    const CliRun bad = cli(words("check-ip 01.2.3.4"));
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.err, QString::fromUtf8("Endereço IP inválido!\n"));
    // An empty argument is still an argument and gets the verdict, 1. A missing one is a usage
    // failure, 2.
    EXPECT_EQ(cli({QStringLiteral("check-ip"), QString()}).code, 1);
    EXPECT_EQ(cli(words("check-ip")).code, 2);

    // The serial is one byte of facility and two of card number in hexadecimal, so 5 and 7 give 05
    // and 0007.
    EXPECT_EQ(cli(words("wiegand 5 7")).out, QStringLiteral("005 00007 050007\n"));
    // Larger numbers lose their high bits in the serial only: 999 is 3E7 and leaves E7, 99999 is
    // 1869F and leaves 869F, while facilidade and cartao stay whole.
    expectKeys(cliJson(words("wiegand 999 99999")).object(),
               {{"facilidade", "999"}, {"cartao", "99999"}, {"serial", "E7869F"}});
    EXPECT_EQ(cli(words("wiegand 123 45678")).out, QStringLiteral("123 45678 7BB26E\n"));
    // The numbers must be digits only, so even a plus sign is refused.
    for (const char* bad : {"wiegand 12a 1", "wiegand 1 +2", "wiegand 1"})
        EXPECT_EQ(cli(words(bad)).code, 2) << bad;
}

TEST(CliText, TextFromTheCentralCannotDriveTheTerminal)
{
    // Label "<b>x</b>" followed by ESC, DEL, 0x85 and 0xE9 (é).
    QString record = QStringLiteral("3012345600000001000000") + QStringLiteral("3C623E783C2F623E") +
                     QStringLiteral("1B7F85E9") + QStringLiteral("20").repeated(6) +
                     QStringLiteral("001F00") + QStringLiteral("20").repeated(7);
    // The label has 8 bytes of text, 4 special ones and 6 blanks. The size is asserted because a
    // hand-built record of another length would be refused before its text was ever shown.
    ASSERT_EQ(record.size(), 78);
    const CliRun text = cli({QStringLiteral("decode-record"), record});
    // Control characters come out as visible \x escapes. That includes 0x85, which lies in the
    // second control range of Latin-1, while é and the angle brackets pass unchanged.
    EXPECT_TRUE(text.out.contains(QString::fromUtf8("<b>x</b>\\x1B\\x7F\\x85é      ")))
        << text.out.toStdString();
    // The JSON value holds the characters themselves, not their visible escapes; C2 85 is the
    // UTF-8 form of U+0085.
    const CliRun json = cliJson({QStringLiteral("decode-record"), record});
    EXPECT_EQ(json.object().value(QStringLiteral("identificacao")).toString(),
              QString::fromUtf8("<b>x</b>\x1B\x7F\xC2\x85é      "));
}

TEST(CliOptions, AnywhereAndWithEqualsSigns)
{
    EXPECT_EQ(cli(words("--json encode 000C")).out, cli(words("encode 000C --json")).out);
    // A value may begin with "-" when given with "=": it then reaches the validity test.
    EXPECT_EQ(cli(words("build-record --type=3 --counter=-20")).code, 2);
    // From here on: an unknown option, an option of another verb, an unknown verb and no verb at
    // all are each refused with 2, while asking for help counts as success.
    EXPECT_EQ(cli(words("encode 000C --bogus")).code, 2);
    EXPECT_EQ(cli(words("encode 000C --serial 1")).code, 2);
    EXPECT_EQ(cli(words("frobnicate")).code, 2);
    EXPECT_EQ(cli({}).code, 2);
    EXPECT_EQ(cli(words("--help")).code, 0);
}

TEST(CliOptions, VersionAsTheWindowSaysIt)
{
    const CliRun run = cli(words("--version"));
    EXPECT_EQ(run.code, 0);
    // BREVAST_VERSION is a string literal joined to its neighbours by the compiler, so the
    // expectation follows the version being built.
    EXPECT_EQ(run.out, QStringLiteral("Brevast " BREVAST_VERSION "\n"));
    EXPECT_TRUE(run.err.isEmpty());
}

// The journal's options are checked before any file is opened (or created), and before
// anything is sent: one line, exit 2.
TEST(CliJournal, BadOptionsAreExitTwoAndTouchNoFile)
{
    // The process number keeps test runs at the same time apart. The file's absence after the loop
    // is the proof that no case created it, so nothing here may create it either.
    const QString file = QDir::temp().filePath(QStringLiteral("brevast-cli-test-%1-nenhum.sqlite")
                                                   .arg(QCoreApplication::applicationPid()));
    const QString journal = QStringLiteral("--journal=") + file;
    struct Case {
        const char* arguments;
        const char* reason;
    };
    // The reason is the word that the error line must contain. The cases include values that
    // cannot be read (month 13, hour 25), options that clash (--csv with --json, --delete-before
    // with --serial or --limit), a deletion without --yes, and verbs that do not take --journal.
    const Case cases[] = {
        {"journal --since=2026-13-01", "--since"},
        {"journal --since=14/12/2026", "--since"},
        {"journal --until=2026-12-14T25:00:00", "--until"},
        {"journal --until=ontem", "--until"},
        {"journal --limit=0", "--limit"},
        {"journal --limit=-1", "--limit"},
        {"journal --limit=dez", "--limit"},
        {"journal --csv --json", "--csv"},
        {"journal --yes", "--yes"},
        {"journal --delete-before=2026-12-14", "--yes"},
        {"journal --delete-before=amanhã --yes", "--delete-before"},
        {"journal --delete-before=2026-12-14 --yes --serial=A1", "--serial"},
        {"journal --delete-before=2026-12-14 --yes --limit=1", "--limit"},
        {"journal --count=3", "--count"},
        {"journal listar", "Uso"},
        {"clock read", "--journal"},
        {"watch-presented", "--journal"},
    };
    for (const Case& c : cases) {
        // Refused before connecting; were it not, only to this machine.
        const CliRun run = cli(words(c.arguments) << journal << QStringLiteral("--host=127.0.0.1"));
        EXPECT_EQ(run.code, 2) << c.arguments;
        EXPECT_TRUE(run.out.isEmpty()) << c.arguments;
        EXPECT_EQ(run.err.count(u'\n'), 1) << c.arguments << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.reason)))
            << c.arguments << ": " << run.err.toStdString();
    }
    for (const char* verb : {"journal", "events"}) {
        const CliRun empty = cli({QString::fromLatin1(verb), QStringLiteral("--journal=")});
        EXPECT_EQ(empty.code, 2) << verb;
        EXPECT_TRUE(empty.err.contains(QStringLiteral("--journal"))) << verb;
    }
    EXPECT_FALSE(QFile::exists(file));

    const QString help = cli(words("--help")).out;
    EXPECT_TRUE(help.contains(QStringLiteral("events [--count N] [--seconds S] [--journal PATH]")));
    EXPECT_TRUE(
        help.contains(QStringLiteral("journal [--journal PATH] --delete-before DATETIME --yes")));
}

// A backup's, a restore's and a diff's files are checked before anything is sent: one line,
// exit 2, and nothing written.
TEST(CliDevices, BadFilesAndOptionsAreExitTwoBeforeConnecting)
{
    QTemporaryDir folder;
    const QString existing = folder.filePath(QStringLiteral("copia.json"));
    // A record of full length, 78 digits. Cut to 70, it is the broken second entry of ruim.json.
    const QString record = QStringLiteral("1") + QString(77, u'0');
    // Returns the full path. The QFile closes when the lambda ends, so the bytes are written out
    // before the CLI opens the file.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    write(QStringLiteral("copia.json"), "{}");
    const QString bad =
        write(QStringLiteral("ruim.json"),
              QStringLiteral(R"({"formato": "brevast-dispositivos", "versao": 1, "quantidade": 2,
                          "registros": ["%1", "%2"]})")
                  .arg(record, record.left(70))
                  .toUtf8());
    struct Case {
        QString arguments;
        const char* reason;
    };
    // Entries are counted from one, so the short one is "registro 2". copia.json holds {}, valid
    // JSON without the expected formato, and being a file it cannot serve as the folder of
    // nova.json. Restoring it without --yes must still complain of formato, which shows that the
    // file is checked before the confirmation.
    const Case cases[] = {
        {"devices backup", "--out"},
        {"devices backup --out " + existing, "--force"},
        {"devices backup --out " + existing + "/nova.json --force", "gravar"},
        {"devices backup --out x.json --yes", "--yes"},
        {"devices restore --yes", "--in"},
        {"devices restore --in " + bad + " --yes", "registro 2"},
        {"devices restore --in " + existing + " --yes", "formato"},
        {"devices restore --in " + folder.filePath("nenhum.json") + " --yes", "ler"},
        {"devices restore --in " + existing, "formato"},
        {"devices diff --in " + bad, "registro 2"},
        {"devices diff --in " + bad + " --force", "--force"},
        {"devices list --out x.json", "--out"},
    };
    for (const Case& c : cases) {
        const std::string line = c.arguments.toStdString();
        // split() cuts at every blank, so the temporary folder's path must not contain one.
        const CliRun run =
            cli(c.arguments.split(u' ') << QStringLiteral("--host=127.0.0.1") << "--port=1");
        EXPECT_EQ(run.code, 2) << line;
        EXPECT_TRUE(run.out.isEmpty()) << line;
        EXPECT_EQ(run.err.count(u'\n'), 1) << line << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.reason)))
            << line << ": " << run.err.toStdString();
    }
    const QString good =
        write(QStringLiteral("boa.json"),
              QStringLiteral(R"({"formato": "brevast-dispositivos", "versao": 1, "quantidade": 1,
                          "registros": ["%1"]})")
                  .arg(record)
                  .toUtf8());
    // With a valid file, the missing confirmation is what remains to be refused.
    const CliRun unconfirmed = cli({"devices", "restore", "--in", good, "--host=127.0.0.1"});
    EXPECT_EQ(unconfirmed.code, 2);
    EXPECT_TRUE(unconfirmed.err.contains(QStringLiteral("--yes")));
    // The refused backups named this file as their target, so its content must still be the {}
    // written at the start.
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{}"));
}

// Whatever Qt has to say, standard error carries only the CLI's own lines.
// A capture file that cannot be created stops the verb before it connects: port 1 on the
// loopback would otherwise refuse the connection (exit 1).
TEST(CliCapture, AFileThatCannotBeMadeIsExitTwoBeforeConnecting)
{
    const CliRun run = cli({QStringLiteral("--host=127.0.0.1"), QStringLiteral("--port=1"),
                            QStringLiteral("--capture=/nonexistent-folder/c.pcapng"),
                            QStringLiteral("clock"), QStringLiteral("read")});
    EXPECT_EQ(run.code, 2);
    // Only the start is compared, which leaves the wording of the reason after the colon open.
    EXPECT_TRUE(run.err.startsWith(
        QStringLiteral("Não foi possível gravar a captura em /nonexistent-folder/c.pcapng: ")))
        << run.err.toStdString();
    EXPECT_EQ(run.err.count(u'\n'), 1);
    EXPECT_TRUE(run.out.isEmpty());
}

TEST(CliQtMessages, NeverReachStandardError)
{
    brevast::cli::keepQtMessagesOffTheOutput();
    // The descriptor itself is redirected, so text is caught whether it is written through stdio
    // or directly. The file is created and asserted first, so that a failure there leaves standard
    // error untouched.
    std::FILE* captured = std::tmpfile();
    ASSERT_NE(captured, nullptr);
    // Text still buffered from earlier would otherwise land in the file and look like a Qt
    // message.
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(captured), STDERR_FILENO);
    qWarning("QIODevice::read (QTcpSocket): device not open");
    qCritical("critical");
    qInfo("info");
    qDebug("debug");
    // Must come before descriptor 2 is put back, or buffered messages would go to the real
    // standard error and be missed.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    // Null brings back Qt's own handler; without it the replacement would stay in force for the
    // tests that run afterwards.
    qInstallMessageHandler(nullptr);
    std::fseek(captured, 0, SEEK_END);
    // At the end of the file the position equals its size, so 0 means that none of the four
    // messages was written.
    EXPECT_EQ(std::ftell(captured), 0L);
    std::fclose(captured);
}

// Under --trace they become its "aviso" lines instead.
TEST(CliQtMessages, GoToTheTraceWhileItListens)
{
    brevast::cli::keepQtMessagesOffTheOutput();
    QStringList heard;
    // The sink refers to the local list heard, so it has to be removed before the test returns.
    brevast::cli::setQtMessageSink([&](const QString& text) { heard << text; });
    qWarning("QSocketNotifier: Invalid socket");
    brevast::cli::setQtMessageSink({});
    // Sent after the sink is gone; the single entry expected below shows that it was not
    // collected.
    qWarning("nobody hears this");
    qInstallMessageHandler(nullptr);
    EXPECT_EQ(heard, QStringList{QStringLiteral("QSocketNotifier: Invalid socket")});
}

TEST(CliProcess, ResultsOnStandardOutputFailuresOnStandardError)
{
    struct Case {
        const char* arguments;
        int code;
        bool out;
        bool err;
    };
    // One case for each exit code. Here the two streams are those of a real process, not the
    // strings that runCli() hands over.
    const Case cases[] = {{"encode 000C", 0, true, false},
                          {"check-ip 1.2.3", 1, false, true},
                          {"decode 00", 2, false, true}};
    for (const Case& c : cases) {
        QProcess process;
        process.start(QStringLiteral(BREVAST_CLI_PATH), words(c.arguments));
        // Also false when the program cannot be started. The assertion stops the test, since an
        // exit code means nothing without a finished process.
        ASSERT_TRUE(process.waitForFinished(30000)) << c.arguments;
        EXPECT_EQ(process.exitCode(), c.code) << c.arguments;
        EXPECT_EQ(!process.readAllStandardOutput().isEmpty(), c.out) << c.arguments;
        EXPECT_EQ(!process.readAllStandardError().isEmpty(), c.err) << c.arguments;
    }
}

// The .xlsx files are read and written by a library the program loads when first needed: a
// program without it says so and fails, and writes nothing in its place.
TEST(CliProcess, XlsxWithoutItsLibraryIsRefusedWithTheReason)
{
    QTemporaryDir alone;
    ASSERT_TRUE(alone.isValid());
    // The executable is copied alone into an empty folder, so the library is not beside it.
    const QString program = alone.filePath(QStringLiteral("brevast-cli"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(BREVAST_CLI_PATH), program));
    const QString sheet = alone.filePath(QStringLiteral("modelo.xlsx"));
    QProcess process;
    process.start(program, {QStringLiteral("devices"), QStringLiteral("template"),
                            QStringLiteral("--out"), sheet});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_NE(process.exitCode(), 0);
    const QString said = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("as planilhas .xlsx não estão disponíveis")))
        << said.toStdString();
    EXPECT_FALSE(QFile::exists(sheet));

    // Beside it, the same program writes the file.
    process.start(
        QStringLiteral(BREVAST_CLI_PATH),
        {QStringLiteral("devices"), QStringLiteral("template"), QStringLiteral("--out"), sheet});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // The path is the one used in the refused run, which therefore left nothing that stands in the
    // way of this one.
    EXPECT_TRUE(QFile::exists(sheet));
}

// Qt's parts of the help are in Portuguese, as the rest of it, in the program as it runs.
TEST(CliProcess, HelpHeadingsInPortuguese)
{
    QProcess process;
    process.start(QStringLiteral(BREVAST_CLI_PATH), {QStringLiteral("--help")});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    const QString help = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(help.startsWith(QStringLiteral("Uso: "))) << help.toStdString();
    // The line feeds on both sides demand a whole heading line, so the same word inside running
    // text is not enough.
    for (const char* heading : {"\nOpções:\n", "\nArgumentos:\n"})
        EXPECT_TRUE(help.contains(QString::fromUtf8(heading))) << heading;
    for (const char* english : {"Usage", "Options", "Arguments", "[options]"})
        EXPECT_FALSE(help.contains(QLatin1String(english))) << english;
}

} // namespace
