/*
 * Turns a decoded answer into one line of text, chosen by the kind of reply and, for events,
 * records and captures, by the detail asked for. answerText() is the general entry and passes the
 * longer forms on to the line functions, which callers can also use directly. No state is kept
 * between calls.
 */
#include "answer_text.h"

#include "frame.h"
#include "records.h"

#include <initializer_list>
#include <variant>

namespace brevast::protocol {

namespace {

// Takes pointers because an initializer_list of strings would copy each one. An empty text keeps
// its place, so the columns stay aligned.
std::string joined(std::initializer_list<const std::string*> texts)
{
    std::string line;
    bool first = true;
    for (const std::string* text : texts) {
        if (!first)
            line += " | ";
        first = false;
        line += *text;
    }
    return line;
}

} // namespace

std::string eventLine(const EventTexts& t)
{
    std::string line;
    for (const EventField& field : kEventFields) {
        // Tests the line so far, not the position as joined() does: empty fields at the start
        // leave no separator, while later ones do.
        if (!line.empty())
            line += " | ";
        line += t.*field.text;
    }
    return line;
}

std::string recordLine(const std::string& recordText)
{
    const RecordTexts t = decodeRecord(recordText);
    return joined({&recordText, &t.tipo, &t.serial, &t.conta, &t.unid, &t.bloco, &t.grupo, &t.hab,
                   &t.label, &t.acion, &t.bat, &t.veiculo});
}

std::string presentedLine(const PresentedDevice& device)
{
    // The index must lie within kDeviceTypeEntries and is not checked here; the decoders in
    // answers.cpp set 0, 1, 2 or 4.
    const std::string type(kDeviceTypeEntries[std::size_t(device.typeIndex)]);
    return device.counter ? joined({&type, &device.serial, &*device.counter})
                          : joined({&type, &device.serial});
}

std::string countText(int count)
{
    return "Quantidade: " + std::to_string(count);
}

std::string answerText(const Decoded& decoded, Detail detail)
{
    const bool whole = detail == Detail::Whole;
    // std::visit needs a handler for each alternative of Decoded and the same return type,
    // std::string, from them all.
    return std::visit(
        Overloaded{
            [&](const EventTexts& t) {
                return whole ? eventLine(t) : joined({&t.tipo, &t.serial, &t.dataHora});
            },
            [&](const RecordReply& r) {
                if (whole)
                    return recordLine(r.recordText);
                const RecordTexts t = decodeRecord(r.recordText);
                return joined({&t.tipo, &t.serial});
            },
            [](const ClockReply& c) { return c.text; },
            [](const DeviceCountReply& c) { return countText(c.count); },
            [](const StatusReply& s) { return s.message.value_or(std::string()); },
            [](const FreeIdReply& f) { return f.id.value_or(std::string(kBiometryFull)); },
            [](const PresentedReply& r) {
                return r.device ? presentedLine(*r.device) : std::string();
            },
            [&](const CaptureAnswer& c) {
                // A registered ID is told at either detail; captureAnswer() leaves the template
                // empty in that case.
                if (c.registeredId)
                    return alreadyRegisteredText(*c.registeredId);
                return whole ? toFrameText(c.templateBytes) : std::string();
            },
        },
        decoded);
}

} // namespace brevast::protocol
