#pragma once

#include "protocol/answers.h"
#include "protocol/records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The credential memory of the simulated central: 39-byte device records kept side by side,
// with an index of their delete keys, built at the first registration or deletion, so that
// filling the memory is quick and registering into a full memory stays cheap.
namespace brevast::sim {

class DeviceMemory {
public:
    using Record = std::array<std::uint8_t, protocol::kRecordBytes>;

    // What the central can hold at most: the count travels in two bytes.
    static constexpr std::size_t kMaxRecords = 65535;

    // Registration and deletion statuses, as the answers of command 67 carry them.
    static constexpr std::uint8_t kStored = protocol::status::kSuccess;
    static constexpr std::uint8_t kFull = protocol::status::kMemoryFull;
    static constexpr std::uint8_t kExists = protocol::status::kAlreadyExists;
    static constexpr std::uint8_t kNotFound = protocol::status::kNotFound;
    static constexpr std::uint8_t kInvalid = protocol::status::kInvalidFrame;
    static constexpr std::uint16_t kNoFreeId = 0xFFFF;

    std::size_t size() const { return m_records.size(); }
    const Record& at(std::size_t index) const { return m_records[index]; }

    // Replaces the memory with the records of these texts (78 hexadecimal digits, either
    // case, any type digit). Returns false and changes nothing when a text is not a record
    // text or there are more than kMaxRecords.
    bool setTexts(const std::vector<std::string>& texts);
    std::vector<std::string> texts() const;

    // Replaces the memory with `count` generated records (at most kMaxRecords): every
    // credential type, distinct delete keys, plausible dwellings, labels and vehicles.
    // The same count always gives the same records.
    void fill(std::size_t count);
    static Record generated(std::size_t index);

    // Registration from 0 up to kMaxRecords; the memory answers "full" at this size.
    void setCapacity(std::size_t capacity);
    std::size_t capacity() const { return m_capacity; }

    // Appends the record: kInvalid when its type digit is not one the central knows,
    // kExists when a record with the same delete key is stored, kFull at capacity.
    std::uint8_t registerRecord(const Record& record);

    // Removes the first record whose delete key is `key` (39 bytes); kNotFound if none.
    std::uint8_t remove(const Record& key);

    // The lowest fingerprint ID from 1 that no fingerprint record uses, kNoFreeId if none.
    std::uint16_t freeFingerprintId() const;
    bool hasFingerprint(std::uint16_t id) const;

    static bool isKnownType(std::uint8_t typeDigit);
    static Record keyOf(const Record& record);

private:
    struct RecordHash {
        std::size_t operator()(const Record& r) const noexcept;
    };
    void ensureIndex();
    void forgetIndex();
    void index(const Record& record);
    void unindex(const Record& record);

    std::vector<Record> m_records;
    std::unordered_map<Record, int, RecordHash> m_keys; // delete key -> how many records
    bool m_indexed = false;
    std::size_t m_capacity = kMaxRecords;
};

} // namespace brevast::sim
