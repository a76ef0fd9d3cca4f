// The window without a central: start-up state, layout, the registration page's rules.
#include "protocol/records.h"
#include "registration/registration.h"
#include "ui/busy_cursor.h"
#include "window_support.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QStyle>
#include <gmock/gmock.h>
#include <vector>

namespace brevast::uitest {
namespace {

using ::testing::IsEmpty;

// Checks a window that has no connection, by looking controls up by object name and comparing
// their state, text and geometry with expected values. The start-up and look tests work on a fresh
// window, while the registration page tests go through pick(), type(), click() and the clipboard
// and then read the fields back. The page's rules hang on the type list's activated signal, which
// pick() emits, so a type is picked before the fields are filled. The cursor test needs no Program
// and exercises BusyCursor alone.
const QString kNoValue = QStringLiteral("- - - -");

TEST(WindowStartUp, ListsStartFilledAndOnTheirDefaults)
{
    Program program;
    // The entries are samples at the ends of a list and where its numbering changes; the count
    // covers the length in between.
    struct Case {
        const char* list;
        int count;
        int selected;
        std::vector<std::pair<int, QString>> entries;
    };
    // In cbBloco the letters A to Z take the indexes 0 to 25 and numbers follow from 1, so index
    // 26 shows 1 and index 255 shows 255 - 25 = 230. cbMarcaV is the one list that starts on its
    // last entry, 31, rather than on its first.
    const Case cases[] = {
        {"cbUnidade", 10000, 0, {{0, "0"}, {1, "1"}, {9999, "9999"}}},
        {"cbBloco", 256, 0, {{0, "A"}, {25, "Z"}, {26, "1"}, {255, "230"}}},
        {"cbMarcaV", 32, 31, {{31, "SEM VEICULO"}}},
        {"cbCorV", 16, 0, {{0, "AMARELO"}}},
        {"cbGrupo", 16, 0, {{0, "0"}, {15, "15"}}},
        {"cbDisp2",
         6,
         0,
         {{0, "Controle (TX)"},
          {2, "Cartão/Chaveiro"},
          {3, "Biometria (CTWB)"},
          {5, "Senha (CTW)"}}},
        {"cbDisp", 4, 0, {{0, "TX (RF)"}, {2, "Cartão (CT/CTW)"}, {3, "TAG Passivo (TP/UHF)"}}},
        {"cbCAN", 8, 0, {{0, "1"}, {7, "8"}}},
    };
    for (const Case& c : cases) {
        auto* list = program.get<QComboBox>(c.list);
        EXPECT_EQ(list->count(), c.count) << c.list;
        EXPECT_EQ(list->currentIndex(), c.selected) << c.list;
        for (const auto& [index, text] : c.entries)
            EXPECT_EQ(list->itemText(index), text) << c.list << " " << index;
    }
    auto* receivers = program.get<QListWidget>("clRecs");
    // Fatal, because item(i) returns null past the end and the loop dereferences it.
    ASSERT_EQ(receivers->count(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(receivers->item(i)->text(), QStringLiteral("Receptor %1").arg(i + 1));
        EXPECT_EQ(receivers->item(i)->checkState(), Qt::Unchecked);
    }
}

TEST(WindowStartUp, DisconnectedLookAndDefaults)
{
    Program program;
    ui::Tfprincipal& window = program.window();
    // Title, border and flags are the shell's (window_shell_test.cpp); the window keeps its
    // size inside it.
    EXPECT_EQ(window.size(), QSize(667, 577));

    EXPECT_EQ(program.text("edIP"), QStringLiteral("192.168.0.10"));
    EXPECT_EQ(program.text("edPorta"), QStringLiteral("9000"));
    EXPECT_EQ(program.text("btConectar"), QStringLiteral("Conectar"));
    EXPECT_TRUE(program.get("GroupBox1")->isEnabled());
    // The pages are hidden but already built, so the checks that follow read controls nobody can
    // see yet.
    EXPECT_FALSE(program.pagesShown());

    auto* pages = program.get<QTabWidget>("pcGuias");
    ASSERT_EQ(pages->count(), 4);
    EXPECT_EQ(pages->currentIndex(), 0);
    const QStringList titles = {"Eventos", "Dispositivos", "Cadastrar Dispositivo",
                                "Acionar Saídas"};
    // The object names do not follow the positions: TabSheet4 stands third and TabSheet3 last.
    // Code that needs a page should not work out its index from its name.
    const QStringList names = {"TabSheet1", "TabSheet2", "TabSheet4", "TabSheet3"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pages->tabText(i), titles[i]);
        EXPECT_EQ(pages->widget(i)->objectName(), names[i]);
    }

    // The registration page stands as for "Controle (TX)".
    for (const char* off : {"btIdVago", "btConvWie", "btVincularDigital"})
        EXPECT_FALSE(program.get(off)->isEnabled()) << off;
    EXPECT_EQ(program.text("lblSerial"), QStringLiteral("Serial (hexa):"));
    EXPECT_EQ(program.text("lblContador"), QStringLiteral("Contador (hexa):"));
    EXPECT_TRUE(program.get("edSerial")->isEnabled());
    EXPECT_TRUE(program.get("edContador")->isEnabled());
    EXPECT_EQ(program.text("edWie1"), QStringLiteral("000"));
    EXPECT_EQ(program.text("edWie2"), QStringLiteral("00000"));
    EXPECT_TRUE(program.get<QCheckBox>("cxEVT")->isChecked());
    EXPECT_TRUE(program.get<QLineEdit>("edFrame")->isReadOnly());
    EXPECT_FALSE(busy());

    for (const char* value :
         {"lbTipo",  "lbSerial",   "lbDataHora",   "lbDisp",  "lbUnid",    "lbBloco",
          "lbSaida", "lbBat",      "lbQuantDisp",  "lbTipoD", "lbSerialD", "lbContaD",
          "lbUnidD", "lbBlocoD",   "lbGrupoD",     "lbHabD",  "lbLabelD",  "lbAcionD",
          "lbBatD",  "lbVeiculoD", "lblMsgDigital"}) {
        auto* label = program.get<QLabel>(value);
        EXPECT_EQ(label->text(), kNoValue) << value;
        EXPECT_TRUE(label->font().bold()) << value;
    }
    auto* hint = program.get<QLabel>("Label11");
    EXPECT_TRUE(hint->font().bold() && hint->font().underline());
    EXPECT_EQ(hint->palette().color(QPalette::WindowText), QColor(Qt::blue));
    // Text from the central can never be taken for markup.
    for (const QLabel* label : window.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
}

TEST(WindowStartUp, TypingLimits)
{
    Program program;
    const std::pair<const char*, int> cases[] = {
        {"edIP", 15},  {"edPorta", 5}, {"edSerial", 7}, {"edContador", 4},
        {"edWie1", 3}, {"edWie2", 5},  {"edPlacaV", 7}, {"edIdentificacao", 18},
    };
    for (const auto& [edit, limit] : cases) {
        // Digits pass the filters of all these fields, so the length alone cuts the text: the 25
        // keys leave 12345 in edPorta and 1234567 in edSerial.
        program.type(edit, QStringLiteral("1234567890123456789012345"));
        EXPECT_EQ(program.text(edit), QStringLiteral("1234567890123456789012345").left(limit))
            << edit;
    }
}

TEST(WindowStartUp, TabOrderFollowsTheLayout)
{
    Program program;
    const QStringList expected = {"edIP",
                                  "edPorta",
                                  "btConectar",
                                  "edFrame",
                                  "btEnviarRelogio",
                                  "btLerRelogio",
                                  "btLerDisp",
                                  "lsDisp",
                                  "btApagarDisp",
                                  "cbDisp2",
                                  "edSerial",
                                  "edContador",
                                  "btIdVago",
                                  "cbUnidade",
                                  "cbBloco",
                                  "edIdentificacao",
                                  "cbGrupo",
                                  "cbMarcaV",
                                  "cbCorV",
                                  "edPlacaV",
                                  "clRecs",
                                  "btCadastrar",
                                  "btVincularDigital",
                                  "btAtualizar",
                                  "edWie1",
                                  "edWie2",
                                  "btConvWie",
                                  "cbDisp",
                                  "cbCAN",
                                  "cxEVT",
                                  "btR1",
                                  "btR2",
                                  "btR3",
                                  "btR4",
                                  "btModoRemoto"};
    QStringList chain;
    QWidget* start = program.get("edIP");
    QWidget* widget = start;
    // The focus chain is a ring, so the body has to run once before the comparison with the start;
    // a plain while loop would end at once with an empty chain.
    do {
        // The chain also holds labels, containers and the inner parts of compound controls. Names
        // outside the list are passed over and a repeated name counts once, so a control that is
        // missing or out of place shows up as a different list.
        if (expected.contains(widget->objectName()) && !chain.contains(widget->objectName()))
            chain << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != start);
    EXPECT_EQ(chain, expected);
}

// Independent of the window's own check: a caption label ends before the next control of
// its row, a button's caption fits inside it.
TEST(WindowLook, EveryCaptionFitsItsPlace)
{
    Program program;
    EXPECT_THAT(program.window().captionsOutOfPlace(), IsEmpty());

    for (const QLabel* label : program.window().findChildren<QLabel*>()) {
        // A wrapped caption may take several lines, so the width of its text on one line says
        // nothing about where it ends.
        if (label->wordWrap())
            continue;
        // Measured from the text and not from the label's width, because a label can be narrower
        // or wider than what it has to show.
        const int right = label->x() + QFontMetrics(label->font()).horizontalAdvance(label->text());
        // Siblings share their parent's coordinates, so their positions compare directly without
        // mapping.
        for (const QObject* child : label->parentWidget()->children()) {
            const auto* next = qobject_cast<const QWidget*>(child);
            if (!next || next == label || next->x() <= label->x())
                continue;
            // The two vertical spans must overlap, and touching edges do not count. For a label at
            // y 10 with height 13, a control at y 8 with height 21 is in the row (8 < 23 and 10 <
            // 29), but one that starts at y 23 is not.
            const bool sameRow =
                next->y() < label->y() + label->height() && label->y() < next->y() + next->height();
            if (sameRow) {
                EXPECT_LE(right, next->x()) << label->objectName().toStdString() << " runs into "
                                            << next->objectName().toStdString();
            }
        }
    }
    for (const QPushButton* button : program.window().findChildren<QPushButton*>()) {
        // Names with the qt_ prefix belong to buttons that Qt creates inside its own widgets,
        // which this layout does not place.
        if (button->objectName().startsWith(QStringLiteral("qt_")) || button->isWindow())
            continue;
        // The caption must leave at least four pixels of the button's width free.
        EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(button->text()) + 4,
                  button->width())
            << button->objectName().toStdString();
    }
    // A whole record line fits the device list.
    auto* list = program.get<QListWidget>("lsDisp");
    // The scroll bar's width is taken off even if no bar is showing, so the line still fits once
    // the list is long enough to scroll.
    const int room = list->width() - 2 * list->frameWidth() -
                     list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    EXPECT_LE(QFontMetrics(list->font()).horizontalAdvance(QString(78, QLatin1Char('0'))), room);
}

// The type list's change rules and the key filters, typed key by key.
TEST(WindowRegistrationPage, TypeTableAndKeyFilters)
{
    // One label and its field. The last two members stay empty for a disabled field, where the key
    // checks are skipped.
    struct Side {
        QString caption;
        bool labelEnabled;
        QString text;
        bool enabled;
        QString typed;    // typed key by key into the enabled field
        QString expected; // what the field then shows
    };
    struct Case {
        int type;
        Side serial;
        Side counter;
        bool idVago, converter, vincular;
    };
    const QString hexa = QStringLiteral("Serial (hexa):");
    const QString counter = QStringLiteral("Contador (hexa):");
    // A refused key is dropped and does not use up the length: 12ag3FfZ9 loses g and Z and becomes
    // 12A3FF9, seven characters. The limit depends on the type too, as type 1 stops abcdefa1 after
    // ABCDEF. Type 3 turns the roles round: the serial is fixed at zeros and the counter field
    // takes a decimal number.
    const Case cases[] = {
        {0,
         {hexa, true, "", true, "12ag3FfZ9", "12A3FF9"},
         {counter, true, "", true, "1g2a3", "12A3"},
         false,
         false,
         false},
        {1,
         {hexa, true, "", true, "abcdefa1", "ABCDEF"},
         {counter, false, "0000", false, "", ""},
         false,
         true,
         false},
        {2,
         {hexa, true, "", true, "0g0a1.b", "00A1B"},
         {counter, false, "0000", false, "", ""},
         false,
         true,
         false},
        {3,
         {hexa, false, "000000", false, "", ""},
         {"ID (dec):", true, "", true, "1a2b3", "123"},
         true,
         false,
         true},
        {4,
         {hexa, true, "", true, "F-f+9", "FF9"},
         {counter, false, "0000", false, "", ""},
         false,
         true,
         false},
        {5,
         {"Senha (dec):", true, "", true, "1a2b3c4d5e6f7", "123456"},
         {counter, false, "0000", false, "", ""},
         false,
         false,
         false},
    };
    Program program;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // What was typed under another type goes with every change.
        program.pick("cbDisp2", 0);
        program.type("edSerial", "ABC");
        program.type("edContador", "12");
        // For type 0 this picks the entry that is already selected. The index does not change, but
        // pick() still emits activated, and the fields must be emptied all the same.
        program.pick("cbDisp2", c.type);

        const std::pair<const char*, const char*> fields[] = {{"lblSerial", "edSerial"},
                                                              {"lblContador", "edContador"}};
        // Kept in the same order as the fields above, since one index selects both the controls
        // and their expected values.
        const Side* sides[] = {&c.serial, &c.counter};
        for (int i = 0; i < 2; ++i) {
            const Side& side = *sides[i];
            const auto [label, edit] = fields[i];
            EXPECT_EQ(program.text(label), side.caption) << label;
            EXPECT_EQ(program.get(label)->isEnabled(), side.labelEnabled) << label;
            EXPECT_EQ(program.text(edit), side.text) << edit;
            EXPECT_EQ(program.get(edit)->isEnabled(), side.enabled) << edit;
            if (!side.enabled)
                continue;
            // No clearing first: an enabled field has just been found empty by the text check.
            QTest::keyClicks(program.get(edit), side.typed);
            EXPECT_EQ(program.text(edit), side.expected) << edit;
            // Control keys pass in every mode.
            QTest::keyClick(program.get(edit), Qt::Key_Backspace);
            EXPECT_EQ(program.text(edit), side.expected.chopped(1)) << edit;
            // Delete as X11 sends it, with the text DEL: a key, not a typed character.
            QTest::keyClick(program.get(edit), Qt::Key_Home);
            // Built by hand so that the event carries the DEL text. A filter that looked at the
            // text alone would take it for a refused character and swallow the key.
            QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QStringLiteral("\x7f"));
            QApplication::sendEvent(program.get(edit), &del);
            // Backspace took the last character and Delete, after Home, takes the first: 12A3FF9
            // became 12A3FF and is now 2A3FF.
            EXPECT_EQ(program.text(edit), side.expected.chopped(1).mid(1)) << edit;
        }
        EXPECT_EQ(program.get("btIdVago")->isEnabled(), c.idVago);
        EXPECT_EQ(program.get("btConvWie")->isEnabled(), c.converter);
        EXPECT_EQ(program.get("btVincularDigital")->isEnabled(), c.vincular);
    }

    // An index set from code is no pick: the rules do not run.
    program.pick("cbDisp2", 0);
    // Had the rules run for index 3, the caption would read "ID (dec):" and btIdVago would be
    // enabled.
    program.get<QComboBox>("cbDisp2")->setCurrentIndex(3);
    EXPECT_EQ(program.text("lblContador"), counter);
    EXPECT_FALSE(program.get("btIdVago")->isEnabled());
}

// Pasting obeys the same classes and limits as typing; letters come out upper case.
TEST(WindowRegistrationPage, PastedTextObeysTheFieldRules)
{
    struct Case {
        int type;
        const char* edit;
        QString pasted;
        QString shown;
    };
    // A paste is taken whole or not at all, unlike typing, where just the bad keys drop out: 12g4
    // leaves nothing rather than 124, and eight digits are refused, not cut to seven. Accented
    // letters pass in edIdentificacao but the euro sign does not, and leading zeros stay as
    // pasted.
    const Case cases[] = {
        {0, "edSerial", "ab12", "AB12"},
        {0, "edSerial", "12g4", ""},
        {0, "edSerial", "12345678", ""},
        {5, "edSerial", "12ab", ""},
        {3, "edContador", "0042", "0042"},
        {3, "edContador", "4F", ""},
        {0, "edWie1", "1a", ""},
        {0, "edIdentificacao", "joão ação", "JOÃO AÇÃO"},
        {0, "edIdentificacao", "casa €", ""},
        {0, "edPlacaV", "abc\t12", ""},
    };
    Program program;
    for (const Case& c : cases) {
        program.pick("cbDisp2", c.type);
        auto* edit = program.get<QLineEdit>(c.edit);
        // A refused paste leaves the old text in place. Without this, the euro case would still
        // show JOÃO AÇÃO from the case before it, because picking a type is not relied on to empty
        // this field.
        edit->clear();
        QGuiApplication::clipboard()->setText(c.pasted);
        edit->paste();
        EXPECT_EQ(edit->text(), c.shown) << c.edit << " " << c.pasted.toStdString();
    }
}

TEST(WindowRegistrationPage, WiegandConversion)
{
    struct Case {
        QString facility, card;
        QString paddedFacility, paddedCard, serial;
    };
    // The serial is the low byte of the facility followed by the low 16 bits of the card, in
    // hexadecimal. 123 is 7B and 45678 is B26E, which gives 7BB26E. Larger values lose their upper
    // bits: 300 is 12C and leaves 2C, 99999 is 1869F and leaves 869F. An empty card counts as
    // zero.
    const Case cases[] = {
        {"5", "7", "005", "00007", "050007"},
        {"123", "45678", "123", "45678", "7BB26E"},
        {"300", "", "300", "00000", "2C0000"},
        {"999", "99999", "999", "99999", "E7869F"},
    };
    Program program;
    // Type 1 enables btConvWie; click() on a disabled button does nothing.
    program.pick("cbDisp2", 1);
    for (const Case& c : cases) {
        program.type("edWie1", c.facility);
        program.type("edWie2", c.card);
        program.click("btConvWie");
        EXPECT_EQ(program.text("edWie1"), c.paddedFacility);
        EXPECT_EQ(program.text("edWie2"), c.paddedCard);
        EXPECT_EQ(program.text("edSerial"), c.serial);
    }
    // Values that overflow, such as 300 and 999, are shortened without a message.
    EXPECT_THAT(program.boxes().texts(), IsEmpty());

    // A text that is not decimal (the keys keep it out; only the tool could write it) ends
    // in the general error handler: a box with the error, the padding kept, the serial as
    // it was, and the window going on.
    program.get<QLineEdit>("edWie1")->setText(QStringLiteral("1a"));
    program.click("btConvWie");
    // Fatal, because front() on an empty list is undefined.
    ASSERT_EQ(program.boxes().texts().size(), 1);
    EXPECT_FALSE(program.boxes().texts().front().isEmpty());
    EXPECT_EQ(program.text("edWie1"), QStringLiteral("01a"));
    // This is the serial of the table's last row, so changing or reordering the rows changes the
    // value expected here and in the check at the end.
    EXPECT_EQ(program.text("edSerial"), QStringLiteral("E7869F"));
    program.closeBoxes();
    program.type("edWie1", "1");
    program.click("btConvWie");
    // The card field was not retyped and still holds 99999, so facility 1 gives 01 followed by
    // 869F.
    EXPECT_EQ(program.text("edSerial"), QStringLiteral("01869F"));
}

TEST(WindowRegistrationPage, InvalidSerialShowsTheReasonAndKeepsThePadding)
{
    Program program;
    program.pick("cbDisp2", 2);
    // Nothing was typed, so the zeros expected below in edSerial come from padding that happens
    // before the check refuses the value. The page is hidden at this point, which does not matter
    // to click(): it needs an enabled button, not a visible one.
    program.click("btCadastrar");
    // Comparing the whole list also proves that a single box came up.
    EXPECT_EQ(program.boxes().texts(), QStringList{q(registration::kInvalidField)});
    EXPECT_EQ(program.text("edSerial"), QStringLiteral("000000"));
    EXPECT_EQ(program.text("edContador"), QStringLiteral("0000"));
    EXPECT_FALSE(busy());
}

TEST(WindowBusyCursor, TheLastSwitchWins)
{
    struct Case {
        std::vector<bool> switches;
        bool busyAfter;
    };
    // The switches do not nest. With a counter, two on and one off would leave the cursor busy,
    // but the second case expects it to be off.
    const Case cases[] = {
        {{true}, true},
        {{true, true, false}, false},
        {{false, false, true}, true},
        {{true, false, true, true, false}, false},
    };
    for (const Case& c : cases) {
        {
            // The inner block ends the object's life before the check after it, which therefore
            // tests the destructor.
            ui::BusyCursor cursor;
            for (const bool on : c.switches)
                cursor.set(on);
            EXPECT_EQ(busy(), c.busyAfter);
        }
        // Qt keeps override cursors on a stack and returns null when it is empty. A cursor pushed
        // twice by repeated on switches and popped once would be found here, and would also leak
        // into the next case.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "left on after its owner";
    }
}

} // namespace
} // namespace brevast::uitest
