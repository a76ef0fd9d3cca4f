/*
 * Keeps the records as raw bytes in arrival order and answers registrations, deletions and
 * fingerprint ID queries over them. Bulk loads replace the whole vector and drop the key index;
 * registerRecord and remove rebuild it through ensureIndex when needed and then keep it in step
 * with the vector. Keys are derived from hexadecimal text, so records pass between bytes and text
 * through fromText and toText.
 */
#include "device_memory.h"

#include "protocol/conversions.h"

#include <algorithm>
#include <bitset>
#include <span>
#include <string_view>

namespace brevast::sim {

namespace p = brevast::protocol;

namespace {

constexpr std::uint8_t kFingerprint = 5;

// The memory converts whole record sets at once (fill, setTexts, records()), so its own
// texts take the short way; texts from outside have passed isRecordText before.
int nibble(char digit)
{
    // Any other character falls through to the upper-case formula without an error, so the text
    // must be checked beforehand. 'C' gives 12.
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    return digit - 'A' + 10;
}

DeviceMemory::Record fromText(std::string_view text)
{
    // Needs two digits for every byte of the record; the length is not checked here.
    DeviceMemory::Record record{};
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<std::uint8_t>(nibble(text[2 * i]) << 4 | nibble(text[2 * i + 1]));
    return record;
}

std::string toText(const DeviceMemory::Record& record)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(p::kRecordDigits, '0');
    for (std::size_t i = 0; i < record.size(); ++i) {
        text[2 * i] = kDigits[record[i] >> 4];
        text[2 * i + 1] = kDigits[record[i] & 0x0F];
    }
    return text;
}

std::uint8_t typeDigit(const DeviceMemory::Record& record)
{
    return record[0] >> 4;
}

std::uint16_t fingerprintId(const DeviceMemory::Record& record)
{
    return static_cast<std::uint16_t>(record[4] << 8 | record[5]);
}

void putText(DeviceMemory::Record& record, std::size_t offset, std::size_t width,
             std::string_view text)
{
    // Longer text is cut at the width and shorter text is filled with spaces, so the neighbouring
    // fields are not touched.
    for (std::size_t i = 0; i < width; ++i)
        record[offset + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
}

} // namespace

std::size_t DeviceMemory::RecordHash::operator()(const Record& r) const noexcept
{
    // FNV-1a; keys are mostly zeros, so every byte has to count.
    std::size_t h = 1469598103934665603ull;
    for (std::uint8_t b : r) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

bool DeviceMemory::isKnownType(std::uint8_t digit)
{
    return digit == 1 || digit == 2 || digit == 3 || digit == 5 || digit == 6 || digit == 7;
}

DeviceMemory::Record DeviceMemory::keyOf(const Record& record)
{
    // The key has the full record size, so it can be compared and hashed like a record.
    return fromText(p::deleteKey(toText(record)));
}

void DeviceMemory::ensureIndex()
{
    if (m_indexed)
        return;
    m_keys.clear();
    m_keys.reserve(m_records.size());
    // Set before the loop, because index() does nothing while the flag is false.
    m_indexed = true;
    for (const auto& record : m_records)
        index(record);
}

void DeviceMemory::forgetIndex()
{
    m_keys.clear();
    m_indexed = false;
}

void DeviceMemory::index(const Record& record)
{
    // Counts instead of a plain set: setTexts does not refuse records that share a key, and
    // removing one of two must leave the key present.
    if (m_indexed)
        ++m_keys[keyOf(record)];
}

void DeviceMemory::unindex(const Record& record)
{
    if (!m_indexed)
        return;
    // An entry at zero has to go, since callers test only whether the key is present.
    const auto it = m_keys.find(keyOf(record));
    if (it != m_keys.end() && --it->second == 0)
        m_keys.erase(it);
}

bool DeviceMemory::setTexts(const std::vector<std::string>& texts)
{
    // Both checks come before the first change, so a refused list leaves records and index as they
    // were.
    if (texts.size() > kMaxRecords)
        return false;
    if (!std::all_of(texts.begin(), texts.end(),
                     [](const std::string& t) { return p::isRecordText(t); }))
        return false;
    forgetIndex();
    m_records.clear();
    m_records.reserve(texts.size());
    for (const auto& text : texts)
        m_records.push_back(fromText(text));
    return true;
}

std::vector<std::string> DeviceMemory::texts() const
{
    std::vector<std::string> out;
    out.reserve(m_records.size());
    for (const auto& record : m_records)
        out.push_back(toText(record));
    return out;
}

DeviceMemory::Record DeviceMemory::generated(std::size_t index)
{
    // Types take turns: index 9 gives type 5 with ordinal 1.
    static constexpr std::array<std::uint8_t, 6> kTypes = {1, 2, 3, 5, 6, 7};
    const std::uint8_t type = kTypes[index % kTypes.size()];
    const std::size_t ordinal = index / kTypes.size(); // among the records of its type
    const auto i = static_cast<std::uint32_t>(index);
    Record r{};

    // An odd multiplier is a bijection on 24 bits: distinct indexes, distinct serials.
    const std::uint32_t serial = (i * 0x5BD1E9u + 0x2A61F3u) & 0xFFFFFFu;
    switch (type) {
    case 1:
        r[0] = static_cast<std::uint8_t>(0x10 | (1 + i % 15));
        break;
    case 5:
        r[0] = 0x53;
        break;
    case 7:
        r[0] = 0x73;
        break;
    default:
        r[0] = static_cast<std::uint8_t>(type << 4);
        break;
    }
    if (type == 7) {
        // Six decimal digits; 7919 is prime to 10^6, so the passwords are distinct.
        const std::uint32_t password = (i * 7919u + 123456u) % 1000000u;
        // Two decimal digits share a byte: index 5 gives 163051, stored as 0x16, 0x30, 0x51.
        const std::string digits = p::toDecimal(password, 6);
        for (std::size_t k = 0; k < 3; ++k)
            r[1 + k] =
                static_cast<std::uint8_t>((digits[2 * k] - '0') << 4 | (digits[2 * k + 1] - '0'));
    } else if (type != kFingerprint) {
        r[1] = static_cast<std::uint8_t>(serial >> 16);
        r[2] = static_cast<std::uint8_t>(serial >> 8);
        r[3] = static_cast<std::uint8_t>(serial);
    }
    if (type == 1) {
        const std::uint32_t counter = (i * 31u) & 0xFFFFu;
        r[4] = static_cast<std::uint8_t>(counter >> 8);
        r[5] = static_cast<std::uint8_t>(counter);
    } else if (type == kFingerprint) {
        // Counting within the type keeps the IDs distinct and without gaps from 1: indexes 3 and 9
        // get 1 and 2.
        const auto id = static_cast<std::uint16_t>(ordinal + 1);
        r[4] = static_cast<std::uint8_t>(id >> 8);
        r[5] = static_cast<std::uint8_t>(id);
    } else if (type == 3 && ordinal % 5 == 0) {
        r[4] = 0x56; // visitor card
        r[5] = 0x49;
    }

    // Runs of forty, thirty times, then round again: i = 39 gives 140, i = 40 gives 201, and i =
    // 1200 is back at 101.
    const std::uint32_t unit = 100 * (1 + (i / 40) % 30) + 1 + i % 40;
    r[6] = static_cast<std::uint8_t>(unit / 100);
    r[7] = static_cast<std::uint8_t>(unit % 100);
    r[8] = static_cast<std::uint8_t>((i / 7) % 256);
    r[9] = static_cast<std::uint8_t>(i % 16);
    r[10] = static_cast<std::uint8_t>(1u | 1u << (i % 8));
    putText(r, 11, p::kLabelLength, "MORADOR " + p::toDecimal(i + 1, 5));
    r[29] = static_cast<std::uint8_t>((i % 8) << 4 | (15 - i % 16));
    r[30] = static_cast<std::uint8_t>(i % 32);
    r[31] = static_cast<std::uint8_t>(i % 16);
    std::string plate;
    // The letters count in base 26: i = 27 gives ABB0027.
    plate += static_cast<char>('A' + (i / 676) % 26);
    plate += static_cast<char>('A' + (i / 26) % 26);
    plate += static_cast<char>('A' + i % 26);
    plate += p::toDecimal(i % 10000, 4);
    putText(r, 32, p::kPlateLength, plate);
    return r;
}

void DeviceMemory::fill(std::size_t count)
{
    // m_capacity is not consulted: a fill may exceed it, and new keys are then answered with
    // kFull.
    count = std::min(count, kMaxRecords);
    forgetIndex();
    m_records.clear();
    m_records.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        m_records.push_back(generated(i));
}

void DeviceMemory::setCapacity(std::size_t capacity)
{
    // A capacity below the current size removes nothing; it only stops registrations.
    m_capacity = std::min(capacity, kMaxRecords);
}

std::uint8_t DeviceMemory::registerRecord(const Record& record)
{
    // The order of the checks decides the answer: a record already stored gets kExists even when
    // the memory is full.
    if (!isKnownType(typeDigit(record)))
        return kInvalid;
    ensureIndex();
    if (m_keys.contains(keyOf(record)))
        return kExists;
    if (m_records.size() >= m_capacity)
        return kFull;
    m_records.push_back(record);
    index(record);
    return kStored;
}

std::uint8_t DeviceMemory::remove(const Record& key)
{
    ensureIndex();
    if (!m_keys.contains(key))
        return kNotFound;
    // The index holds counts, not positions, so the record itself is found by a scan.
    const auto it = std::find_if(m_records.begin(), m_records.end(),
                                 [&key](const Record& r) { return keyOf(r) == key; });
    if (it == m_records.end())
        return kNotFound;
    // Must precede erase, which leaves the iterator invalid.
    unindex(*it);
    m_records.erase(it);
    return kStored;
}

std::uint16_t DeviceMemory::freeFingerprintId() const
{
    // One bit for each 16-bit value, so no stored ID falls outside. IDs 1, 2 and 4 in use give 3.
    std::bitset<65536> used;
    for (const auto& record : m_records)
        if (typeDigit(record) == kFingerprint)
            used.set(fingerprintId(record));
    for (std::size_t id = 1; id < kNoFreeId; ++id)
        if (!used.test(id))
            return static_cast<std::uint16_t>(id);
    return kNoFreeId;
}

bool DeviceMemory::hasFingerprint(std::uint16_t id) const
{
    return std::any_of(m_records.begin(), m_records.end(), [id](const Record& r) {
        return typeDigit(r) == kFingerprint && fingerprintId(r) == id;
    });
}

} // namespace brevast::sim
