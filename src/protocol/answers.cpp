/*
 * Decodes the byte items of one answer into the reply struct of its kind, adding the message that
 * belongs to a status byte. The functions keep no state and do not check the chunk's length, so
 * the caller must first have matched it to its row, as dispatchRow() does. Items are two-digit
 * hexadecimal texts: a number of two bytes is made by joining them, high byte first, and
 * converting the result.
 */
#include "answers.h"

#include "conversions.h"

namespace brevast::protocol {

namespace {

// k is 3 for command 67, whose item 2 holds the sub-code, and 2 for the other status answers.
std::uint8_t statusAt(const ByteItems& items, std::size_t k)
{
    return static_cast<std::uint8_t>(HexToInt(items.item(k)));
}

} // namespace

DeviceCountReply deviceCount(const ByteItems& items)
{
    // Items "01" and "2C" join to "012C", which is 300.
    return {HexToInt(items.item(2) + items.item(3))};
}

ClockReply clockReply(const ByteItems& items)
{
    // The digits are copied, not converted: the byte 0x23 shows as "23", not as 35.
    return {items.item(2) + "/" + items.item(3) + "/" + items.item(4) + " " + items.item(5) + ":" +
            items.item(6) + ":" + items.item(7)};
}

StatusReply clockSetReply(const ByteItems&)
{
    // Three bytes leave no room for a status, so the arrival of the answer is itself the success.
    return {status::kSuccess, true, std::string(kClockSetSuccess)};
}

StatusReply receiverUpdateReply(const ByteItems& items)
{
    const std::uint8_t code = statusAt(items, 2);
    if (code == status::kSuccess)
        return {code, true, std::string(kReceiversUpdated)};
    return {code, false, "Falha na Atualização dos Receptores!"};
}

StatusReply registrationReply(const ByteItems& items)
{
    const std::uint8_t code = statusAt(items, 3);
    switch (code) {
    case status::kSuccess:
        return {code, true, std::string(kRegistrationSuccess)};
    case status::kMemoryFull:
        return {code, false, "Memória do Tervane cheia!"};
    case status::kAlreadyExists:
        return {code, false, "Dispositivo já existe na memória!"};
    case status::kInvalidFrame:
        return {code, false, "Frame de cadastro inválido!"};
    default:
        // An unlisted status still reaches the caller in the status field; without a message,
        // answerText() gives an empty text for it.
        return {code, false, std::nullopt};
    }
}

StatusReply deletionReply(const ByteItems& items)
{
    const std::uint8_t code = statusAt(items, 3);
    switch (code) {
    case status::kSuccess:
        return {code, true, std::string(kDeletionSuccess)};
    case status::kNotFound:
        return {code, false, "Dispositivo não encontrado!"};
    case status::kInvalidFrame:
        return {code, false, "Frame inválido!"};
    default:
        return {code, false, std::nullopt};
    }
}

StatusReply linkReply(const ByteItems& items)
{
    const std::uint8_t code = statusAt(items, 2);
    switch (code) {
    case status::kSuccess:
        return {code, true, std::string(kLinkSuccess)};
    case status::kNotFound:
        return {code, false, "ERRO: ID não encontrado!"};
    case status::kNoMasterAnswer:
        return {code, false, "ERRO: Sem resposta da Bio. Mestre!"};
    case status::kInvalidId:
        return {code, false, "ERRO: ID inválido!"};
    case status::kInvalidFrame:
        return {code, false, "ERRO: Frame de digital inválido!"};
    case status::kBadTemplateSize:
        return {code, false, "ERRO: Tamanho do Frame Digital inválido!"};
    default:
        return {code, false, std::nullopt};
    }
}

FreeIdReply freeIdReply(const ByteItems& items)
{
    // Tested before the conversion, which would turn the full mark into the ID 65535. Items "00"
    // and "0C" give "12".
    if (items.item(3) == "FF" && items.item(4) == "FF")
        return {};
    return {std::to_string(HexToInt(items.item(3) + items.item(4)))};
}

PresentedReply presentedDevice42(const ByteItems& items)
{
    PresentedDevice device;
    // typeIndex is a position in the type list, not the type byte: here it is one less than the
    // type.
    switch (HexToInt(items.item(2))) {
    case 1:
        device.typeIndex = 0;
        break;
    case 2:
        device.typeIndex = 1;
        break;
    case 3:
        device.typeIndex = 2;
        break;
    default:
        return {};
    }
    // A remote control's serial has seven digits: the first is the low digit of item 3.
    device.serial =
        items.item(2) == "01" ? items.item(3).substr(1) + items.join(4, 6) : items.join(4, 6);
    // The counter stays as the hexadecimal digits of its two bytes.
    device.counter = items.join(7, 8);
    return {device};
}

PresentedReply presentedDevice46(const ByteItems& items)
{
    PresentedDevice device;
    // Type 6 is entry 4, so the index cannot be had by subtracting one. Type 1 is not accepted
    // here, unlike in command 42.
    switch (HexToInt(items.item(2))) {
    case 2:
        device.typeIndex = 1;
        break;
    case 3:
        device.typeIndex = 2;
        break;
    case 6:
        device.typeIndex = 4;
        break;
    default:
        return {};
    }
    device.serial = items.join(5, 7);
    return {device};
}

CaptureAnswer captureAnswer(const ByteItems& items)
{
    CaptureAnswer answer;
    // The length alone tells the two forms apart. Whatever is not 7 bytes long is taken as the
    // template form, and subspan() then needs at least 4 + 169 = 173 bytes, which the dispatch
    // rule's 174 provide.
    if (items.size() == kCaptureShort)
        answer.registeredId = HexToInt(items.item(4) + items.item(5));
    else
        answer.templateBytes = items.bytes().subspan(4, kTemplateSize);
    return answer;
}

RecordReply recordReply(const ByteItems& items)
{
    return {items.join(2, 40)};
}

std::string alreadyRegisteredText(int id)
{
    return std::string(kAlreadyRegistered) + toDecimal(id, 4);
}

} // namespace brevast::protocol
