#pragma once

// The busy indicator: the application's override cursor, an hourglass while the tool waits
// for an answer. There is no counter: the last switch wins, however many came before.
namespace brevast::ui {

class BusyCursor {
public:
    BusyCursor() = default;
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

    void set(bool busy);
    bool isBusy() const { return m_busy; }

private:
    bool m_busy = false; // our cursor is on the application's stack
};

} // namespace brevast::ui
