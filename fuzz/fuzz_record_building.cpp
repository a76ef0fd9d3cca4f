// Building a device record from the registration form, directly and through the register
// button's rules. Input: the form, read with InputReader in this order: type index (-1 to 6),
// serial (up to 9 bytes), counter (up to 7), unit (-1 to 10000), block (-1 to 256), group
// (-1 to 16), receiver marks (one byte, receiver 1 in bit 0), label (up to 24 characters),
// brand (-1 to 32), colour (-1 to 16), plate (up to 10 characters).
//
// Invariants: the builder either refuses with a RecordError or gives 78 uppercase hex digits
// that decode back to the form's values; a well-formed form is never refused; the register
// button never throws, pads serial and counter, refuses a zero serial or ID with the invalid
// field message, and builds exactly the record the builder gives for the padded form.

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "protocol/conversions.h"
#include "protocol/records.h"
#include "registration/registration.h"

#include <optional>
#include <string>

namespace {

using namespace brevast::protocol;
using brevast::fuzz::InputReader;
using brevast::fuzz::isUtf8;
using brevast::fuzz::latin1ToUtf8;
namespace registration = brevast::registration;

constexpr int kRemoteControl = 0;
constexpr int kCard = 2;
constexpr int kFingerprint = 3;

RecordInputs formOf(InputReader& in)
{
    RecordInputs form;
    form.typeIndex = in.inRange(-1, 6);
    form.serial = in.text(9);
    form.counter = in.text(7);
    form.unit = in.inRange(-1, 10000);
    form.block = in.inRange(-1, 256);
    form.group = in.inRange(-1, 16);
    const std::uint8_t marks = in.byte();
    for (std::size_t r = 0; r < form.receivers.size(); ++r)
        form.receivers[r] = (marks >> r & 1u) != 0;
    form.label = in.text16(24);
    form.brand = in.inRange(-1, 32);
    form.color = in.inRange(-1, 16);
    form.plate = in.text16(10);
    return form;
}

bool isLatin1(const std::u16string& text)
{
    for (char16_t c : text) {
        if (c > 0xFF)
            return false;
    }
    return true;
}

bool isDecimal(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return text;
}

std::u16string field(std::u16string text, std::size_t width)
{
    text.resize(width, u' ');
    return text;
}

// What the builder must take: every value in its range, every text of its exact form.
bool wellFormed(const RecordInputs& f)
{
    if (f.typeIndex < 0 || f.typeIndex > 5)
        return false;
    const std::size_t serialLength = f.typeIndex == kRemoteControl ? 7 : 6;
    if (f.serial.size() != serialLength || !isHexText(f.serial))
        return false;
    if (f.typeIndex == kFingerprint) {
        if (!isDecimal(f.counter) || f.counter.size() > 5 || std::stoul(f.counter) > 0xFFFF)
            return false;
    } else if (f.counter.size() != 4 || !isHexText(f.counter)) {
        return false;
    }
    return f.unit >= 0 && f.unit <= 9999 && f.block >= 0 && f.block <= 255 && f.group >= 0 &&
           f.group <= 15 && f.brand >= 0 && f.brand <= 31 && f.color >= 0 && f.color <= 15 &&
           isLatin1(f.label) && isLatin1(f.plate);
}

std::optional<std::string> build(const RecordInputs& form)
{
    try {
        return buildRecord(form);
    } catch (const RecordError& e) {
        FUZZ_CHECK(isUtf8(e.what()));
        return std::nullopt;
    } catch (...) {
        brevast::fuzz::fail("the builder refuses only with a RecordError", __FILE__, __LINE__);
    }
}

void checkBuilt(const RecordInputs& f, const std::string& record)
{
    FUZZ_CHECK(isRecordText(record) && upper(record) == record);
    const RecordTexts texts = decodeRecord(record);

    static constexpr const char* kTypeNames[] = {"Controle",  "TAG Ativo",   "Cartão",
                                                 "Biometria", "TAG Passivo", "Senha"};
    const bool visitor = f.typeIndex == kCard && record.substr(8, 4) == "5649";
    FUZZ_CHECK(texts.tipo ==
               (visitor ? "CT Visitante" : kTypeNames[static_cast<std::size_t>(f.typeIndex)]));
    if (f.typeIndex == kRemoteControl && f.serial.size() == 7)
        FUZZ_CHECK(texts.serial == upper(f.serial));
    if (f.typeIndex == kFingerprint)
        FUZZ_CHECK(texts.conta == toDecimal(static_cast<std::int64_t>(DecimalToInt(f.counter)), 4));

    FUZZ_CHECK(texts.unid == std::to_string(f.unit));
    FUZZ_CHECK(texts.bloco == (f.block <= 25 ? std::string(1, static_cast<char>('A' + f.block))
                                             : std::to_string(f.block - 25)));
    FUZZ_CHECK(texts.grupo == std::to_string(f.group));
    std::string hab;
    for (std::size_t r = 0; r < f.receivers.size(); ++r) {
        if (f.receivers[r])
            hab += std::to_string(r + 1) + " ";
    }
    FUZZ_CHECK(texts.hab == hab);
    FUZZ_CHECK(texts.label == latin1ToUtf8(field(f.label, kLabelLength)));
    if (f.brand == kNoVehicleBrand)
        FUZZ_CHECK(texts.veiculo == "SEM VEICULO");
    else
        FUZZ_CHECK(texts.veiculo == MarcaVeiculo(toHex(static_cast<std::uint32_t>(f.brand), 2)) +
                                        " | " +
                                        CorVeiculo(toHex(static_cast<std::uint32_t>(f.color), 2)) +
                                        " | " + latin1ToUtf8(field(f.plate, kPlateLength)));
}

void checkRegisterButton(const RecordInputs& f)
{
    registration::Registration r;
    try {
        r = registration::prepareRegistration(f);
    } catch (...) {
        brevast::fuzz::fail("the register button never throws", __FILE__, __LINE__);
    }
    const std::size_t serialLength =
        static_cast<std::size_t>(registration::serialMaxLength(f.typeIndex));
    FUZZ_CHECK(r.serial == padLeft(f.serial, serialLength));
    FUZZ_CHECK(r.counter == padLeft(f.counter, registration::kCounterMaxLength));
    FUZZ_CHECK(r.record.has_value() == r.problem.empty());
    FUZZ_CHECK(isUtf8(r.problem));

    RecordInputs padded = f;
    padded.serial = r.serial;
    padded.counter = r.counter;
    if (r.record)
        FUZZ_CHECK(build(padded) == r.record);

    if (f.typeIndex < 0 || f.typeIndex > 5)
        return;
    const std::string& named = f.typeIndex == kFingerprint ? r.counter : r.serial;
    const bool zero = named.find_first_not_of('0') == std::string::npos;
    if (zero)
        FUZZ_CHECK(r.problem == registration::kInvalidField);
    else if (wellFormed(padded))
        FUZZ_CHECK(r.record.has_value());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    InputReader in({data, size});
    const RecordInputs form = formOf(in);

    const std::optional<std::string> record = build(form);
    if (record)
        checkBuilt(form, *record);
    if (wellFormed(form))
        FUZZ_CHECK(record.has_value());

    checkRegisterButton(form);
    return 0;
}
