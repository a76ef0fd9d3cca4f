#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

class QWidget;

namespace brevast::ui {

// The caption of every plain message box: the application's title.
inline constexpr const char* kApplicationTitle = "Brevast";

// The window's message boxes, one at a time and never modal in a nested loop: a box is
// queued and shown with open(), so the socket and the timers go on while the operator
// reads it. What must follow a box runs once it is closed, and then the next box shows.
class MessageBoxes : public QObject {
    Q_OBJECT
public:
    explicit MessageBoxes(QWidget* owner);
    ~MessageBoxes() override;

    // A plain box: the text as plain text, one OK button, caption "Brevast".
    void message(const QString& text, std::function<void()> closed = {});
    // A yes/no question with its own caption, Yes the default, the question icon.
    void question(const QString& text, const QString& caption, std::function<void(bool)> answered);

    // The texts of the box on screen (first) and of those waiting behind it.
    QStringList texts() const;
    // The box on screen, if any.
    QMessageBox* current() const { return m_box; }
    // Closes the box on screen as if the operator pressed `button` (OK, Yes or No).
    // False when no box is shown or it has no such button.
    bool close(QMessageBox::StandardButton button = QMessageBox::Ok);

signals:
    // A box has just been put on screen.
    void shown(const QString& text);

private:
    struct Box {
        QString text;
        QString caption;
        bool question = false;
        std::function<void(bool)> done;
    };

    void showNext();
    void finished(int result);

    QWidget* m_owner;
    std::deque<Box> m_queue; // the front one is on screen while m_box is set
    QPointer<QMessageBox> m_box;
};

} // namespace brevast::ui
