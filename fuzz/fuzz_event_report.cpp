// The event report decoder and the dispatch rule that hands it a chunk. Input: one received
// chunk, any length.
//
// Invariants: a chunk is routed to the decoder exactly when it has 20 bytes and command 4; a
// chunk of 20 bytes or more always decodes, to UTF-8 texts of the fixed shapes, and only its
// offsets 2 to 18 matter; a shorter one decodes or ends in a conversion error, never in a bad
// read; a chunk past the byte items' capacity has no items at all.

#include "fuzz_check.h"
#include "protocol/commands.h"
#include "protocol/conversions.h"
#include "protocol/event_report.h"
#include "protocol/frame.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace brevast::protocol;
using brevast::fuzz::isUtf8;

constexpr std::size_t kReportLength = 20;

std::vector<std::string> textsOf(const EventTexts& t)
{
    std::vector<std::string> texts;
    for (const EventField& field : kEventFields)
        texts.push_back(t.*field.text);
    return texts;
}

EventTexts decodeWhole(std::span<const std::uint8_t> chunk)
{
    try {
        return decodeEventReport(*ByteItems::from(chunk));
    } catch (...) {
        brevast::fuzz::fail("a report of 20 bytes or more decodes", __FILE__, __LINE__);
    }
}

bool among(int value, std::initializer_list<int> set)
{
    for (int v : set) {
        if (v == value)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> chunk(data, size);
    const std::optional<ByteItems> items = ByteItems::from(chunk);
    FUZZ_CHECK(items.has_value() == (size <= ByteItems::kCapacity));
    if (!items)
        return 0;

    const bool routed = matchAnswer(chunk) == Answer::EventReport;
    FUZZ_CHECK(routed == (size == kReportLength && chunk[1] == 0x04));

    if (size < kReportLength) {
        // Items past the end are empty texts, which may not convert.
        std::optional<EventTexts> texts;
        try {
            texts = decodeEventReport(*items);
        } catch (const ConversionError&) {
        }
        if (texts) {
            for (const std::string& text : textsOf(*texts))
                FUZZ_CHECK(isUtf8(text));
        }
        return 0;
    }

    const EventTexts texts = decodeWhole(chunk);
    for (const std::string& text : textsOf(texts))
        FUZZ_CHECK(!text.empty() && isUtf8(text));

    FUZZ_CHECK(texts.frame == items->item(2) + " " + items->join(3, 18));
    FUZZ_CHECK(texts.dataHora == items->item(10) + "/" + items->item(11) + "/" + items->item(12) +
                                     " " + items->item(7) + ":" + items->item(8) + ":" +
                                     items->item(9));
    const int type = chunk[3] >> 4;
    if (among(type, {0, 8, 9}))
        FUZZ_CHECK(texts.unid == std::to_string(chunk[14] * 100 + chunk[15]));
    else
        FUZZ_CHECK(texts.unid == kNoValue && texts.bloco == kNoValue);

    // The numbers say what the texts say: the type, a unit where one shows, and a date and
    // time that is the shown one, "dd/mm/yy hh:mm:ss" as "20yy-mm-ddThh:mm:ss".
    const EventNumbers numbers = eventNumbers(chunk);
    FUZZ_CHECK(numbers.type == type);
    FUZZ_CHECK(numbers.unit ? texts.unid == std::to_string(*numbers.unit) : texts.unid == kNoValue);
    if (numbers.dateTime) {
        const std::string& d = texts.dataHora;
        FUZZ_CHECK(*numbers.dateTime == "20" + d.substr(6, 2) + "-" + d.substr(3, 2) + "-" +
                                            d.substr(0, 2) + "T" + d.substr(9));
    }

    // Offset 0, the checksum and anything after the report are not looked at.
    std::vector<std::uint8_t> changed(chunk.begin(), chunk.begin() + kReportLength);
    changed[0] = static_cast<std::uint8_t>(~changed[0]);
    changed[kReportLength - 1] = static_cast<std::uint8_t>(changed[kReportLength - 1] + 1);
    FUZZ_CHECK(textsOf(decodeWhole(changed)) == textsOf(texts));
    return 0;
}
