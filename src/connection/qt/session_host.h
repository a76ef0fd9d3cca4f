#pragma once

#include "connection/session.h"
#include "qt_link.h"
#include "qt_ports.h"

namespace brevast::connection {

// The session with its Qt ports, wired together: what the window and the CLI both run.
class SessionHost {
public:
    SessionHost(const Views& views, matcher::Matcher& matcher);

    Session& session() { return m_session; }
    QtLink& link() { return m_link; }

private:
    QtLink m_link;
    QtTimer m_responseTimer;
    QtTimer m_captureTimer;
    QtTimer m_reassemblyTimer;
    SystemClock m_clock;
    Session m_session;
};

} // namespace brevast::connection
