/*
 * Drops noise up to the next 0x00 in one shared buffer, then cuts a request once all its bytes are
 * there.
 */
#include "request_cutter.h"

#include "protocol/commands.h"

namespace brevast::sim {

std::optional<QByteArray> RequestCutter::next(bool downloadUnderWay)
{
    const qsizetype start = m_input.indexOf('\0');
    // With no 0x00 the index is -1 and the whole buffer goes.
    m_input.remove(0, start < 0 ? m_input.size() : start);
    if (m_input.isEmpty())
        return std::nullopt;

    qsizetype length = 1; // the prompt
    if (m_input.size() == 1) {
        if (!downloadUnderWay)
            return std::nullopt;
    } else if (const auto known =
                   protocol::requestLength(static_cast<std::uint8_t>(m_input.at(1)))) {
        length = static_cast<qsizetype>(*known);
        if (m_input.size() < length)
            return std::nullopt;
    }
    QByteArray request = m_input.left(length);
    m_input.remove(0, length);
    return request;
}

void RequestCutter::quietLimitPassed()
{
    // The following call to next() then searches for a new start.
    if (!m_input.isEmpty())
        m_input.remove(0, 1);
}

} // namespace brevast::sim
