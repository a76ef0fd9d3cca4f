/*
 * Checks the rules behind the registration form: which controls a device type enables, which keys
 * its edits take, how text is raised to upper case, and how a Wiegand facility and card become a
 * serial. The last part follows prepareRegistration, which pads serial and counter, tests them and
 * then builds the record, returning either a record or a problem text. Most tests are tables of
 * parameters run through one body per function. The PrintTo overloads make a failing row readable
 * in the test output.
 */
#include "protocol/conversions.h"
#include "registration/registration.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

namespace r = brevast::registration;
namespace p = brevast::protocol;
using r::KeyClass;
using r::TypeState;

namespace brevast::registration {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to live in the namespace of
// TypeState. In the unnamed namespace below it would not be found, and failures would print raw
// bytes.
void PrintTo(const TypeState& s, std::ostream* os)
{
    auto keys = [](KeyClass k) {
        return k == KeyClass::Decimal ? "dec" : "hex";
    };
    *os << "{serial '" << s.serialCaption << "' lbl=" << s.serialLabelEnabled << " text='"
        << s.serialText << "' en=" << s.serialEnabled << " max=" << s.serialMaxLength
        << " keys=" << keys(s.serialKeys) << "; counter '" << s.counterCaption
        << "' lbl=" << s.counterLabelEnabled << " text='" << s.counterText
        << "' en=" << s.counterEnabled << " keys=" << keys(s.counterKeys)
        << "; idVago=" << s.idVagoEnabled << " convWie=" << s.convWieEnabled
        << " vincular=" << s.vincularEnabled << "}";
}
} // namespace brevast::registration

namespace {

constexpr auto Hex = KeyClass::Hexadecimal;
constexpr auto Dec = KeyClass::Decimal;

// --- Type change -------------------------------------------------------------------------

TypeState remoteState()
{
    // The values are positional and follow the member order of TypeState, so inserting or moving a
    // member there shifts the meaning of these rows. The remote control is the one type with seven
    // serial digits and an editable hex counter.
    return {"Serial (hexa):",
            true,
            "",
            true,
            7,
            Hex,
            "Contador (hexa):",
            true,
            "",
            true,
            Hex,
            false,
            false,
            false};
}

// Active tag, card, passive tag, and any index outside the list.
TypeState fixedCounterState()
{
    // The counter is fixed at "0000" and its edit disabled, so the user types only the serial.
    // This is the one state that sets the second of the three closing flags.
    return {"Serial (hexa):", true,  "",  true,  6,    Hex,  "Contador (hexa):", false,
            "0000",           false, Hex, false, true, false};
}

TypeState fingerprintState()
{
    // The reverse of the tag state: the serial is locked at zeros and the counter edit becomes a
    // decimal ID. The counter text starts empty because the user has to supply it.
    return {"Serial (hexa):",
            false,
            "000000",
            false,
            6,
            Hex,
            "ID (dec):",
            true,
            "",
            true,
            Dec,
            true,
            false,
            true};
}

TypeState passwordState()
{
    // The password goes into the serial edit, which therefore takes decimal keys, still at most
    // six of them.
    return {"Senha (dec):", true,   "",    true, 6,     Dec,   "Contador (hexa):",
            false,          "0000", false, Hex,  false, false, false};
}

struct TypeCase {
    int index;
    TypeState expected;
};

void PrintTo(const TypeCase& c, std::ostream* os)
{
    *os << "index " << c.index;
}

class TypeStateTest : public testing::TestWithParam<TypeCase> {};

TEST_P(TypeStateTest, SetsTheControlsOfTheType)
{
    const TypeCase& c = GetParam();
    EXPECT_EQ(r::typeState(c.index), c.expected);
    // These functions answer for a single control without the whole state. Checking them against
    // the same row keeps them from drifting away from typeState.
    EXPECT_EQ(r::serialMaxLength(c.index), c.expected.serialMaxLength);
    EXPECT_EQ(r::serialKeyClass(c.index), c.expected.serialKeys);
    EXPECT_EQ(r::counterKeyClass(c.index), c.expected.counterKeys);
}

// Indexes 6 and -1 stand for anything outside the list and must give the fixed-counter state, not
// an error.
INSTANTIATE_TEST_SUITE_P(
    Table, TypeStateTest,
    testing::Values(TypeCase{0, remoteState()}, TypeCase{1, fixedCounterState()},
                    TypeCase{2, fixedCounterState()}, TypeCase{3, fingerprintState()},
                    TypeCase{4, fixedCounterState()}, TypeCase{5, passwordState()},
                    TypeCase{6, fixedCounterState()}, TypeCase{-1, fixedCounterState()}));

// --- Key filters -------------------------------------------------------------------------

struct KeyCase {
    KeyClass keys;
    // A UTF-16 code unit, so characters beyond one byte can be tried as well.
    char16_t code;
    bool passes;
};

// Prints the code as a number, because many of the tested codes are control characters that would
// be unreadable in the output.
void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << (c.keys == Dec ? "decimal" : "hexadecimal") << " code " << int(c.code);
}

class KeyPassesTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyPassesTest, PassesTheClassAndControlCodes)
{
    const KeyCase& c = GetParam();
    EXPECT_EQ(r::keyPasses(c.keys, c.code), c.passes);
}

// Codes 0 to 31 must pass or editing keys and pasting would stop working, while 127 is refused
// although it is a control character too. The last two rows guard against cutting the code to one
// byte: 0x0130 would turn into 0x30, the digit 0, and 0xFF10, a full-width zero, into 0x10, which
// would pass as a control code.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyPassesTest,
    testing::Values(
        // Control codes pass in both modes: Backspace, Enter, Ctrl+V, the last one.
        KeyCase{Hex, 8, true}, KeyCase{Dec, 8, true}, KeyCase{Dec, 13, true},
        KeyCase{Dec, 22, true}, KeyCase{Hex, 0, true}, KeyCase{Dec, 31, true},
        KeyCase{Dec, u' ', false}, KeyCase{Hex, 127, false},
        // Digits and their neighbours.
        KeyCase{Dec, u'0', true}, KeyCase{Dec, u'9', true}, KeyCase{Dec, u'/', false},
        KeyCase{Dec, u':', false}, KeyCase{Hex, u'0', true}, KeyCase{Hex, u'9', true},
        // Letters: hex takes A-F either case only; decimal takes none.
        KeyCase{Hex, u'a', true}, KeyCase{Hex, u'f', true}, KeyCase{Hex, u'A', true},
        KeyCase{Hex, u'F', true}, KeyCase{Hex, u'g', false}, KeyCase{Hex, u'G', false},
        KeyCase{Hex, u'@', false}, KeyCase{Hex, u'`', false}, KeyCase{Dec, u'A', false},
        KeyCase{Dec, u'a', false},
        // A character whose low byte is a digit is not a digit.
        KeyCase{Hex, 0x0130, false}, KeyCase{Dec, 0xFF10, false}));

// --- Upper case in the edits -------------------------------------------------------------

struct UpperCase {
    std::u16string text;
    std::u16string expected;
};

void PrintTo(const UpperCase& c, std::ostream* os)
{
    *os << "codes";
    // Writes code units in hex, since the narrow stream cannot show UTF-16 text directly.
    for (char16_t ch : c.text)
        *os << ' ' << std::hex << int(ch);
}

class ToEditUpperTest : public testing::TestWithParam<UpperCase> {};

TEST_P(ToEditUpperTest, RaisesLettersWithinLatin1)
{
    const UpperCase& c = GetParam();
    EXPECT_EQ(r::toEditUpper(c.text), c.expected);
}

// In Latin-1 a capital lies 0x20 below its small letter, but not everywhere. "÷" is 0xF7, and
// subtracting 0x20 would turn it into "×". The capital of "ß" is two letters, and those of "ÿ" and
// "µ" lie outside Latin-1, so these stay as they are. The backquote and the brace sit just outside
// a to z and check the ends of that range.
INSTANTIATE_TEST_SUITE_P(
    Table, ToEditUpperTest,
    testing::Values(UpperCase{u"", u""}, UpperCase{u"casa azul", u"CASA AZUL"},
                    UpperCase{u"abc1234", u"ABC1234"}, UpperCase{u"`az{", u"`AZ{"},
                    UpperCase{u"é", u"É"}, UpperCase{u"àçõþ", u"ÀÇÕÞ"}, UpperCase{u"öø", u"ÖØ"},
                    // No single Latin-1 capital, or not a letter: unchanged.
                    UpperCase{u"ß", u"ß"}, UpperCase{u"ÿ", u"ÿ"}, UpperCase{u"µ", u"µ"},
                    UpperCase{u"÷", u"÷"}, UpperCase{u"ÀÉ×", u"ÀÉ×"},
                    // Outside Latin-1: unchanged, so the text keeps its length.
                    UpperCase{u"āω", u"āω"}));

// --- Wiegand converter -------------------------------------------------------------------

struct WiegandCase {
    std::string facility;
    std::string card;
    // The padded texts are listed apart from the serial, so a failure shows whether padding or
    // conversion went wrong.
    std::string paddedFacility;
    std::string paddedCard;
    std::string serial;
};

void PrintTo(const WiegandCase& c, std::ostream* os)
{
    *os << "facility '" << c.facility << "' card '" << c.card << "'";
}

class WiegandTest : public testing::TestWithParam<WiegandCase> {};

TEST_P(WiegandTest, PadsAndConverts)
{
    const WiegandCase& c = GetParam();
    // Facility is padded to three characters and card to five, with zeros on the left. The
    // conversion is given the padded texts, not the ones typed.
    const std::string facility = r::padWiegandFacility(c.facility);
    const std::string card = r::padWiegandCard(c.card);
    EXPECT_EQ(facility, c.paddedFacility);
    EXPECT_EQ(card, c.paddedCard);
    EXPECT_EQ(r::wiegandSerial(facility, card), c.serial);
}

// The serial is the facility's low byte followed by the card's low 16 bits. Facility 123 is 7B and
// card 45678 is B26E, giving 7BB26E. Larger numbers lose their upper bits: 999 is 0x3E7 and leaves
// E7, 99999 is 0x1869F and leaves 869F, and 256 with 65536 leaves nothing but zeros. The last row
// needs more than 32 bits and must still wrap in the same way, not stop at a limit.
INSTANTIATE_TEST_SUITE_P(Table, WiegandTest,
                         testing::Values(WiegandCase{"123", "45678", "123", "45678", "7BB26E"},
                                         WiegandCase{"5", "7", "005", "00007", "050007"},
                                         WiegandCase{"999", "99999", "999", "99999", "E7869F"},
                                         WiegandCase{"300", "1", "300", "00001", "2C0001"},
                                         WiegandCase{"", "", "000", "00000", "000000"},
                                         WiegandCase{"256", "65536", "256", "65536", "000000"},
                                         // Pasted texts longer than the fields stay whole.
                                         WiegandCase{"1234", "123456", "1234", "123456", "D2E240"},
                                         WiegandCase{"99999999999", "99999999999", "99999999999",
                                                     "99999999999", "FFE7FF"}));

struct WiegandErrorCase {
    std::string facility;
    std::string card;
    std::string paddedFacility;
    std::string paddedCard;
    std::string refused; // the text the error names
};

void PrintTo(const WiegandErrorCase& c, std::ostream* os)
{
    *os << "facility '" << c.facility << "' card '" << c.card << "'";
}

class WiegandErrorTest : public testing::TestWithParam<WiegandErrorCase> {};

TEST_P(WiegandErrorTest, RefusesNonDigitsAfterPadding)
{
    const WiegandErrorCase& c = GetParam();
    // Padding does not look at the characters, so it succeeds on bad text too; the refusal is left
    // to wiegandSerial.
    const std::string facility = r::padWiegandFacility(c.facility);
    const std::string card = r::padWiegandCard(c.card);
    EXPECT_EQ(facility, c.paddedFacility);
    EXPECT_EQ(card, c.paddedCard);
    try {
        const std::string serial = r::wiegandSerial(facility, card);
        // Reached only if the conversion accepted the text; the serial it gave is printed to show
        // how the text was read.
        ADD_FAILURE() << "converted to " << serial;
    } catch (const p::ConversionError& e) {
        // The error carries the padded text, not the one typed: "1x" is reported as "01x".
        EXPECT_EQ(e.text(), c.refused);
        EXPECT_NE(std::string(e.what()).find(c.refused), std::string::npos) << e.what();
    }
}

// Signs are refused even where a number parser would take them. Zeros are put in front of the
// sign, so "-1" becomes "000-1", while "+12" already fills its three places and is refused for the
// plus itself. A blank inside the number is refused too.
INSTANTIATE_TEST_SUITE_P(Table, WiegandErrorTest,
                         testing::Values(WiegandErrorCase{"1x", "7", "01x", "00007", "01x"},
                                         WiegandErrorCase{"12", "-1", "012", "000-1", "000-1"},
                                         WiegandErrorCase{"+12", "1", "+12", "00001", "+12"},
                                         WiegandErrorCase{"1 2", "1", "1 2", "00001", "1 2"},
                                         WiegandErrorCase{"12", "1234A", "012", "1234A", "1234A"}));

// --- Register button ---------------------------------------------------------------------

constexpr int kRemote = 0, kActiveTag = 1, kCard = 2, kFingerprint = 3, kPassiveTag = 4,
              kPassword = 5;
// A std::string copy, so that it can be stored in the case table and compared with the problem
// text.
const std::string kInvalidField(r::kInvalidField);

struct RegisterCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores only.
    std::string name;
    int type;
    std::string serial;
    std::string counter;
    // Expected whether or not a record is built, since the padded texts are returned in both
    // cases.
    std::string paddedSerial;
    std::string paddedCounter;
    std::string problem;      // empty when a record is built
    std::string recordPrefix; // the first bytes of the record built
};

void PrintTo(const RegisterCase& c, std::ostream* os)
{
    *os << c.name;
}

class PrepareRegistrationTest : public testing::TestWithParam<RegisterCase> {};

TEST_P(PrepareRegistrationTest, PadsTestsAndBuilds)
{
    const RegisterCase& c = GetParam();
    p::RecordInputs inputs;
    inputs.typeIndex = c.type;
    inputs.serial = c.serial;
    inputs.counter = c.counter;
    const r::Registration result = r::prepareRegistration(inputs);

    EXPECT_EQ(result.serial, c.paddedSerial);
    EXPECT_EQ(result.counter, c.paddedCounter);
    // An exact comparison, because the text tells which stage refused: kInvalidField comes from
    // the validity test, the other messages from the length check or from building the record.
    EXPECT_EQ(result.problem, c.problem);
    if (c.problem.empty()) {
        // Stops before the dereferences below, which need a record to be present.
        ASSERT_TRUE(result.record.has_value());
        EXPECT_EQ(result.record->size(), p::kRecordDigits);
        // Compares just the leading bytes, which hold type, serial and counter; the remaining
        // fields are at their defaults here.
        EXPECT_EQ(result.record->substr(0, c.recordPrefix.size()), c.recordPrefix);
    } else {
        // The message is evaluated only when the assertion fails, which means a record exists, so
        // the dereference is valid there.
        EXPECT_FALSE(result.record.has_value()) << *result.record;
    }
}

// A zero serial is refused except for a fingerprint, where the ID must be non-zero instead; its
// serial must still be hex. Numbers too large for 64 bits count as non-zero: twenty nines pass the
// validity test and are refused as an ID, while twenty zeros fail the test itself. The length of
// the serial has to be judged without relying on a 32-bit value. In "-1" the padding gives "00-1",
// which the record refuses as a counter.
INSTANTIATE_TEST_SUITE_P(
    Table, PrepareRegistrationTest,
    testing::Values(
        // Padding to the edit's limit, then the record.
        RegisterCase{"TagSerialPadded", kActiveTag, "ABC", "0000", "000ABC", "0000", "",
                     "20000ABC0000"},
        RegisterCase{"RemotePadded", kRemote, "1234", "A", "0001234", "000A", "", "10001234000A"},
        RegisterCase{"RemoteFullSerial", kRemote, "1ABCDEF", "0A1B", "1ABCDEF", "0A1B", "",
                     "11ABCDEF0A1B"},
        RegisterCase{"ReportedCounterKept", kActiveTag, "123456", "0007", "123456", "0007", "",
                     "201234560007"},
        RegisterCase{"PassiveTag", kPassiveTag, "FFFFFF", "0000", "FFFFFF", "0000", "",
                     "60FFFFFF0000"},
        RegisterCase{"Password", kPassword, "000001", "0000", "000001", "0000", "", "730000010000"},
        RegisterCase{"FingerprintId20", kFingerprint, "000000", "20", "000000", "0020", "",
                     "530000000014"},
        RegisterCase{"FingerprintId1", kFingerprint, "000000", "1", "000000", "0001", "",
                     "530000000001"},
        RegisterCase{"FingerprintId65535", kFingerprint, "000000", "65535", "000000", "65535", "",
                     "53000000FFFF"},
        // Validity test: zero, or not a number, is refused; the padding stays.
        RegisterCase{"CardZero", kCard, "000000", "0000", "000000", "0000", kInvalidField, ""},
        RegisterCase{"CardEmpty", kCard, "", "", "000000", "0000", kInvalidField, ""},
        RegisterCase{"RemoteZero", kRemote, "0", "1", "0000000", "0001", kInvalidField, ""},
        RegisterCase{"PasswordZeros", kPassword, "000000", "0000", "000000", "0000", kInvalidField,
                     ""},
        RegisterCase{"TagNotHex", kActiveTag, "12G4", "0000", "0012G4", "0000", kInvalidField, ""},
        RegisterCase{"FingerprintIdZero", kFingerprint, "000000", "0", "000000", "0000",
                     kInvalidField, ""},
        RegisterCase{"FingerprintIdEmpty", kFingerprint, "000000", "", "000000", "0000",
                     kInvalidField, ""},
        RegisterCase{"FingerprintIdHex", kFingerprint, "000000", "1A", "000000", "001A",
                     kInvalidField, ""},
        RegisterCase{"FingerprintManyZeros", kFingerprint, "000000", "00000000000000000000",
                     "000000", "00000000000000000000", kInvalidField, ""},
        RegisterCase{"FingerprintSerialNotHex", kFingerprint, "00000G", "20", "00000G", "0020",
                     kInvalidField, ""},
        // Texts the record has no room for.
        RegisterCase{"FingerprintId65536", kFingerprint, "000000", "65536", "000000", "65536",
                     "Campo ID inválido!", ""},
        RegisterCase{"FingerprintIdHuge", kFingerprint, "000000", "99999999999999999999", "000000",
                     "99999999999999999999", "Campo ID inválido!", ""},
        RegisterCase{"TagSerialTooLong", kActiveTag, "1234567", "0000", "1234567", "0000",
                     "O serial aceita no máximo 6 caracteres!", ""},
        RegisterCase{"FingerprintSerialTooLong", kFingerprint, "0000000", "20", "0000000", "0020",
                     "O serial aceita no máximo 6 caracteres!", ""},
        // 100000000 wraps to 0 in 32 bits; it is a serial too long, not a zero one.
        RegisterCase{"RemoteSerialTooLong", kRemote, "100000000", "0001", "100000000", "0001",
                     "O serial aceita no máximo 7 caracteres!", ""},
        RegisterCase{"RemoteCounterTooLong", kRemote, "1234", "12345", "0001234", "12345",
                     "Campo Contador inválido!", ""},
        RegisterCase{"RemoteCounterNotHex", kRemote, "1234", "0G1", "0001234", "00G1",
                     "Campo Contador inválido!", ""},
        RegisterCase{"TagCounterNotHex", kActiveTag, "1234", "-1", "001234", "00-1",
                     "Campo Contador inválido!", ""},
        // A type outside the list pads as the types without a counter do.
        RegisterCase{"TypeAbove", 6, "ABC", "", "000ABC", "0000", "Tipo de dispositivo inválido!",
                     ""},
        RegisterCase{"TypeBelow", -1, "ABC", "1", "000ABC", "0001", "Tipo de dispositivo inválido!",
                     ""}),
    [](const testing::TestParamInfo<RegisterCase>& info) { return info.param.name; });

// Inputs beyond serial and counter go into the record untouched; what it cannot hold is
// reported, not sent.
TEST(PrepareRegistration, ReportsRecordErrorsWithoutRecord)
{
    p::RecordInputs beyondLatin1;
    beyondLatin1.typeIndex = kCard;
    beyondLatin1.serial = "ABC";
    // Serial and type are valid, so the Greek letter, which lies above 0xFF, is the only reason
    // for refusal.
    beyondLatin1.label = u"CASA Ω";

    p::RecordInputs unitOutOfList = beyondLatin1;
    // Removes the first fault from the copy, so that unit 10000, one above the limit of 9999, is
    // tested on its own.
    unitOutOfList.label.clear();
    unitOutOfList.unit = 10000;

    for (const p::RecordInputs& inputs : {beyondLatin1, unitOutOfList}) {
        const r::Registration result = r::prepareRegistration(inputs);
        // The padding must reach the caller even though building the record failed later.
        EXPECT_EQ(result.serial, "000ABC");
        EXPECT_EQ(result.counter, "0000");
        EXPECT_FALSE(result.record.has_value());
        EXPECT_FALSE(result.problem.empty());
        // The wording is left open here, but it must not be the text for a bad serial or ID, since
        // both of those are fine.
        EXPECT_NE(result.problem, kInvalidField);
    }
}

TEST(PrepareRegistration, PassesTheOtherInputsToTheRecord)
{
    p::RecordInputs inputs;
    inputs.typeIndex = kRemote;
    inputs.serial = "1ABCDEF";
    // One digit short on purpose: the record below must hold the padded 0A1B, which shows that it
    // is built from the padded counter and not from the input.
    inputs.counter = "A1B";
    inputs.unit = 101;
    inputs.block = 1;
    inputs.group = 2;
    inputs.receivers = {true, true, false, false, false, false, false, false};
    inputs.label = u"CASA";
    inputs.brand = 6;
    inputs.color = 3;
    inputs.plate = u"ABC1234";

    const r::Registration result = r::prepareRegistration(inputs);
    ASSERT_TRUE(result.record.has_value()) << result.problem;
    // The first piece ends with receivers byte 03, the second is the 18-byte label, and the third
    // starts with byte 29 and holds brand, colour and plate. Together they are 22 + 36 + 20 = 78
    // digits, so no byte of the record goes unchecked.
    EXPECT_EQ(*result.record, "11ABCDEF0A1B0101010203"
                              "434153412020202020202020202020202020"
                              "00060341424331323334");
}

} // namespace
