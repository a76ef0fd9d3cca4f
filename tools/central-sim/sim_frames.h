#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

// The frames the simulated central sends, built as pure functions so that tests and the
// server agree on every byte.
namespace brevast::sim {

// The frame with its checksum (the low 8 bits of the sum of its bytes) appended.
QByteArray sealed(QByteArray withoutChecksum);

// Two decimal digits in one byte (15 is 0x15). Values outside 0 to 99 are taken modulo 100.
std::uint8_t toBcd(int value);
// The byte's value when both of its digits are decimal.
std::optional<int> fromBcd(std::uint8_t byte);

// 00 0C dd mm yy hh nn ss cs, in BCD.
QByteArray clockAnswer(const QDateTime& when);

// The event report (type 6, "Acionamento PC") the central sends after a relay command
// that asked for one: offset 3 is 0x60, offset 13 receiver type (high digit) and CAN
// address from 0 (low digit), offset 17 bits 5..4 the relay minus 1, offsets 7 to 12 the
// time (hh nn ss dd mm yy), every other byte 0.
QByteArray relayEventReport(int receiverType, int can, int relay, const QDateTime& when);

// The sequence-th report of the demonstration schedule: it cycles through the sixteen
// event types with plausible fields (credentials, receivers, dwellings, outputs, the
// modifiers each type knows), stamped with the given time. Deterministic.
QByteArray sampleEventReport(int sequence, const QDateTime& when);

// Presented-device report of command 42 (11 bytes): 00 2A type, offset 3 whose low digit
// is the first serial digit of a remote control (type 1), offsets 4 to 6 the serial,
// 7 and 8 the counter, 9 zero, checksum. The serial is hexadecimal, 7 digits for type 1
// and 6 for any other type; shorter texts get zeros in front; the counter is up to 4
// hexadecimal digits. Nothing for texts that do not fit.
std::optional<QByteArray> presented42(std::uint8_t type, const QString& serial,
                                      const QString& counter);

// Presented-device report of command 46 (10 bytes): 00 2E type 00 00, the serial (6
// hexadecimal digits, zeros in front of shorter texts) at offsets 5 to 7, 00, checksum.
std::optional<QByteArray> presented46(std::uint8_t type, const QString& serial);

// Fingerprint templates, 169 bytes, the format the stand-in matcher relies on:
//   byte 0        0xB5
//   bytes 1-2     the finger number, high byte first
//   byte 3        the variant (the capture of that finger)
//   bytes 4-168   165 feature bytes: an xorshift32 stream seeded from the finger number
//                 alone (finger * 2654435761 ^ 0x9E3779B9, 32-bit; a zero seed is replaced)
// A variant above 0 replaces the features at 8 positions, which depend on the finger only,
// with values that depend on the finger and the variant and always differ from the base.
// So variant 0 twice gives identical templates, and any two captures of one finger agree
// on at least 157 of the 165 features (over 95%); different fingers share almost none.
inline constexpr int kTemplateBytes = 169;
inline constexpr int kTemplateFeatures = 165;
inline constexpr int kChangedFeatures = 8;
inline constexpr std::uint8_t kTemplateMarker = 0xB5;
QByteArray fingerTemplate(std::uint16_t finger, std::uint8_t variant);

// 00 39 00 00 <template> cs (174 bytes) and 00 39 00 00 hi lo cs (7 bytes).
QByteArray captureTemplateAnswer(std::uint16_t finger, std::uint8_t variant);
QByteArray captureRegisteredAnswer(std::uint16_t id);

} // namespace brevast::sim
