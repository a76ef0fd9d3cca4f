/*
 * Builds the session on the Qt link, timers and clock, then binds the link back to it, since each
 * side needs the other.
 */
#include "session_host.h"

namespace brevast::connection {

SessionHost::SessionHost(const Views& views, matcher::Matcher& matcher)
    : m_responseTimer([this] { m_session.responseTimerExpired(); }),
      m_captureTimer([this] { m_session.captureTimerExpired(); }),
      m_reassemblyTimer([this] { m_session.reassemblyTimerExpired(); }),
      m_session(m_link, m_responseTimer, m_captureTimer, m_reassemblyTimer, m_clock, matcher, views)
{
    m_link.bind(m_session);
}

} // namespace brevast::connection
