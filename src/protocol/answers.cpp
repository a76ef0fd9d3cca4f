#include "answers.h"

#include "conversions.h"

#include <array>

namespace brevast::protocol {

namespace {

constexpr std::array<std::size_t, 1> kLen3{3};
constexpr std::array<std::size_t, 1> kLen4{4};
constexpr std::array<std::size_t, 1> kLen5{5};
constexpr std::array<std::size_t, 1> kLen6{6};
constexpr std::array<std::size_t, 1> kLen9{9};
constexpr std::array<std::size_t, 1> kLen10{10};
constexpr std::array<std::size_t, 1> kLen11{11};
constexpr std::array<std::size_t, 1> kLen20{20};
constexpr std::array<std::size_t, 1> kLen42{42};
constexpr std::array<std::size_t, 2> kLenCapture{kCaptureShort, kLongestAnswer};

int status(const ByteItems& items, std::size_t k)
{
    return HexToInt(items.item(k));
}

} // namespace

std::span<const std::size_t> answerLengths(std::uint8_t cmd, std::optional<std::uint8_t> item2)
{
    switch (cmd) {
    case command::EventReport:
        return kLen20;
    case command::DeviceCount:
        return kLen5;
    case command::SetClock:
        return kLen3;
    case command::ReadClock:
        return kLen9;
    case command::UpdateReceivers:
        return kLen4;
    case command::Presented42:
        return kLen11;
    case command::Presented46:
        return kLen10;
    case command::Capture:
        return kLenCapture;
    case command::FreeId:
        return kLen6;
    case command::DeviceRecord67:
        if (item2 && *item2 != kRegisterSubCommand && *item2 != kDeleteSubCommand)
            return {};
        return kLen5;
    case command::ReadRecords:
        return kLen42;
    case command::LinkFingers:
        return kLen4;
    default:
        return {};
    }
}

std::optional<Answer> matchAnswer(std::span<const std::uint8_t> chunk)
{
    if (chunk.size() < 2)
        return std::nullopt;
    const std::uint8_t cmd = chunk[1];
    const std::optional<std::uint8_t> item2 =
        chunk.size() > 2 ? std::optional<std::uint8_t>(chunk[2]) : std::nullopt;
    bool lengthFits = false;
    for (std::size_t length : answerLengths(cmd, item2))
        lengthFits = lengthFits || length == chunk.size();
    if (!lengthFits)
        return std::nullopt;

    switch (cmd) {
    case command::EventReport:
        return Answer::EventReport;
    case command::DeviceCount:
        return Answer::DeviceCount;
    case command::SetClock:
        return Answer::ClockSet;
    case command::ReadClock:
        return Answer::Clock;
    case command::UpdateReceivers:
        return Answer::ReceiverUpdate;
    case command::Presented42:
        return Answer::PresentedDevice42;
    case command::Presented46:
        return Answer::PresentedDevice46;
    case command::Capture:
        return Answer::Capture;
    case command::FreeId:
        return Answer::FreeId;
    case command::DeviceRecord67:
        return chunk[2] == kRegisterSubCommand ? Answer::Registration : Answer::Deletion;
    case command::ReadRecords:
        return Answer::DeviceRecord;
    case command::LinkFingers:
        return Answer::LinkResult;
    default:
        return std::nullopt;
    }
}

int deviceCount(const ByteItems& items)
{
    return HexToInt(items.item(2) + items.item(3));
}

std::string clockText(const ByteItems& items)
{
    return items.item(2) + "/" + items.item(3) + "/" + items.item(4) + " " + items.item(5) + ":" +
           items.item(6) + ":" + items.item(7);
}

std::string receiverUpdateMessage(const ByteItems& items)
{
    return items.item(2) == "00" ? std::string(kReceiversUpdated)
                                 : "Falha na Atualização dos Receptores!";
}

std::optional<std::string> registrationMessage(const ByteItems& items)
{
    switch (status(items, 3)) {
    case 0x00:
        return std::string(kRegistrationSuccess);
    case 0x01:
        return "Memória do Tervane cheia!";
    case 0x02:
        return "Dispositivo já existe na memória!";
    case 0xFE:
        return "Frame de cadastro inválido!";
    default:
        return std::nullopt;
    }
}

std::optional<std::string> deletionMessage(const ByteItems& items)
{
    switch (status(items, 3)) {
    case 0x00:
        return std::string(kDeletionSuccess);
    case 0x03:
        return "Dispositivo não encontrado!";
    case 0xFE:
        return "Frame inválido!";
    default:
        return std::nullopt;
    }
}

std::optional<std::string> linkMessage(const ByteItems& items)
{
    switch (status(items, 2)) {
    case 0:
        return std::string(kLinkSuccess);
    case 3:
        return "ERRO: ID não encontrado!";
    case 4:
        return "ERRO: Sem resposta da Bio. Mestre!";
    case 5:
        return "ERRO: ID inválido!";
    case 254:
        return "ERRO: Frame de digital inválido!";
    case 255:
        return "ERRO: Tamanho do Frame Digital inválido!";
    default:
        return std::nullopt;
    }
}

std::optional<std::string> freeIdText(const ByteItems& items)
{
    if (items.item(3) == "FF" && items.item(4) == "FF")
        return std::nullopt;
    return std::to_string(HexToInt(items.item(3) + items.item(4)));
}

std::optional<PresentedDevice> presentedDevice42(const ByteItems& items)
{
    PresentedDevice device;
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
        return std::nullopt;
    }
    // A remote control's serial has seven digits: the first is the low digit of item 3.
    device.serial =
        items.item(2) == "01" ? items.item(3).substr(1) + items.join(4, 6) : items.join(4, 6);
    device.counter = items.join(7, 8);
    return device;
}

std::optional<PresentedDevice> presentedDevice46(const ByteItems& items)
{
    PresentedDevice device;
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
        return std::nullopt;
    }
    device.serial = items.join(5, 7);
    return device;
}

CaptureAnswer captureAnswer(const ByteItems& items)
{
    CaptureAnswer answer;
    if (items.size() == kCaptureShort)
        answer.registeredId = HexToInt(items.item(4) + items.item(5));
    else
        answer.templateBytes = items.bytes().subspan(4, kTemplateSize);
    return answer;
}

std::string alreadyRegisteredText(int id)
{
    return "Digital já cadastrada no ID " + toDecimal(id, 4);
}

} // namespace brevast::protocol
