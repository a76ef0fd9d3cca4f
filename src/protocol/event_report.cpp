#include "event_report.h"

#include "conversions.h"

#include <array>
#include <initializer_list>

namespace brevast::protocol {

namespace {

constexpr std::array<std::string_view, 16> kEventNames = {
    "Dispositivo acionado",
    "Passagem",
    "Equipamento ligado",
    "Desperta porteiro",
    "Mudança de programação",
    "Acionamento portaria",
    "Acionamento PC",
    "Receptores não atualizados",
    "Tentativa de clonagem",
    "Pânico",
    "SD Card interno removido",
    "Restore efetuado",
    "Evento de receptor",
    "Backup automático",
    "Backup manual",
    "Porteiro eletrônico",
};

std::string_view receiverName(int receiverType)
{
    switch (receiverType) {
    case 1:
        return "Receptor TX";
    case 2:
        return "Receptor TAG Ativo";
    case 3:
        return "Receptor CT/CTW";
    case 6:
        return "Receptor TP/UHF";
    default:
        return "Desconhecido";
    }
}

enum class Action { Append, Replace };

struct Modifier {
    int type;
    std::string_view item;
    Action action;
    std::string_view text;
};

constexpr std::array<Modifier, 16> kModifiers = {{
    {0, "AA", Action::Append, "(FH)"},
    {3, "FF", Action::Append, " N.A."},
    {4, "55", Action::Replace, "Tervane formatado"},
    {4, "FF", Action::Append, " HTML"},
    {5, "CC", Action::Replace, "Entrada digital (Receptor)"},
    {6, "37", Action::Replace, "Pânico remoto"},
    {6, "FF", Action::Replace, "Abertura automática"},
    {9, "FF", Action::Append, " N.A."},
    {10, "FF", Action::Replace, "SD Card interno cheio"},
    {11, "05", Action::Replace, "Restore BM concluído"},
    {12, "00", Action::Replace, "TAG sem vaga"},
    {12, "F9", Action::Replace, "Porta violada"},
    {12, "FA", Action::Replace, "Porta fechou"},
    {12, "FB", Action::Replace, "Porta abriu"},
    {12, "FE", Action::Replace, "Nível reservatório"},
    {12, "FF", Action::Replace, "Porta aberta"},
}};

bool among(int value, std::initializer_list<int> set)
{
    for (int v : set) {
        if (v == value)
            return true;
    }
    return false;
}

std::string highDigit(const std::string& item)
{
    return item.substr(0, 1);
}
std::string lowDigit(const std::string& item)
{
    return item.substr(1, 1);
}

} // namespace

EventTexts decodeEventReport(const ByteItems& items)
{
    EventTexts out;
    const std::string typeItem = items.item(3);
    const std::string receiverItem = items.item(13);
    const int type = HexToInt(highDigit(typeItem));
    const int receiver = HexToInt(highDigit(receiverItem));

    out.frame = items.item(2) + " " + items.join(3, 18);

    out.tipo = std::string(kEventNames[static_cast<std::size_t>(type)]);

    // The serial comes before the date so that " (BM)" and " (SN)" sit right after the
    // type name; the double passage and the modifiers below then build on that text.
    if (among(type, {0, 8, 9, 12, 15})) {
        const std::string credentialDigit = lowDigit(typeItem);
        if (receiver == 1) {
            out.serial = credentialDigit + items.join(4, 6);
        } else if (receiver == 3 && credentialDigit == "5") {
            out.tipo += " (BM)";
            out.serial = toDecimal(HexToInt(items.join(5, 6)), 4);
        } else if (receiver == 3 && credentialDigit == "7") {
            out.tipo += " (SN)";
            out.serial = items.join(4, 6);
        } else {
            out.serial = items.join(4, 6);
        }
    } else {
        out.serial = kNoValue;
    }

    out.dataHora = items.item(10) + "/" + items.item(11) + "/" + items.item(12) + " " +
                   items.item(7) + ":" + items.item(8) + ":" + items.item(9);

    if (among(type, {0, 1, 5, 6, 8, 9, 12, 15})) {
        out.disp = std::string(receiverName(receiver)) + " " +
                   toDecimal(HexToInt(lowDigit(receiverItem)) + 1);
    } else {
        out.disp = kNoValue;
    }

    if (among(type, {0, 8, 9})) {
        out.unid = toDecimal(HexToInt(items.item(14)) * 100 + HexToInt(items.item(15)));
        const int block = HexToInt(items.item(16));
        if (block <= 25)
            out.bloco = "Bloco " + std::string(1, static_cast<char>(65 + block));
        else
            out.bloco = "Bloco " + toDecimal(block - 25);
    } else {
        out.unid = kNoValue;
        out.bloco = kNoValue;
    }

    // Bit 7 first: character i is bit 7 - i.
    const std::string flags = HexToBin(items.item(17));

    if (among(type, {0, 5, 6, 8, 9, 12, 15}))
        out.saida = "Saída " + toDecimal(BinToInt(flags.substr(2, 2)) + 1);
    else
        out.saida = kNoValue;
    if (type == 5)
        out.saida += " | Tecla " + toDecimal(BinToInt(flags.substr(5, 3)) + 1);

    if (among(type, {0, 9}) && among(receiver, {1, 2}))
        out.bat = BinToInt(flags.substr(0, 1)) == 0 ? "Bateria OK" : "Bateria FRACA";
    else
        out.bat = kNoValue;

    if (type == 1 && BinToInt(flags.substr(4, 1)) == 1)
        out.tipo = "Dupla passagem";

    const std::string modifier = items.item(18);
    for (const Modifier& m : kModifiers) {
        if (m.type == type && m.item == modifier) {
            if (m.action == Action::Append)
                out.tipo += m.text;
            else
                out.tipo = m.text;
            break;
        }
    }
    return out;
}

} // namespace brevast::protocol
