#pragma once

// Requests as the tool sends them, and the records they carry, for the simulated central's
// tests with and without sockets.
#include "protocol/records.h"
#include "sim_frames.h"

#include <QByteArray>
#include <QString>

namespace brevast::sim::test {

inline QByteArray hex(const QString& text)
{
    return QByteArray::fromHex(text.toLatin1());
}

// The frame text's bytes and their checksum.
inline QByteArray request(const QString& frameText)
{
    return sealed(hex(frameText));
}

// A record text from its first digits, zeros after.
inline QString recordText(const QString& head)
{
    return head.leftJustified(protocol::kRecordDigits, '0');
}

inline QString fingerprint(int id)
{
    return recordText("53000000" + QString("%1").arg(id, 4, 16, QChar('0')).toUpper());
}

inline const QString kRemote = recordText("11ABCDEF0A1B0101");
inline const QString kPassword = recordText("73123456000000390102");

// Command 74 with two captures of fingers 1000 and 1001; `size` is the size field.
inline QByteArray linkRequest(int id, const char* size = "02A4")
{
    QByteArray body = hex(QString("004A%1%2").arg(id, 4, 16, QChar('0')).arg(size));
    for (std::uint16_t finger : {1000, 1000, 1001, 1001})
        body += fingerTemplate(finger, 0);
    return sealed(body);
}

} // namespace brevast::sim::test
