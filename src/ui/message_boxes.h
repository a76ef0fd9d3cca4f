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

// How many plain boxes may be pending at once, the one on screen included.
inline constexpr int kMaxPendingMessages = 20;

// The window's message boxes, one at a time and never modal in a nested loop: a box is
// queued and shown with open(), so the socket and the timers go on while the operator
// reads it. What must follow a box runs once it is closed, and then the next box shows.
//
// The queue is bounded, so that a central answering in a flood neither fills the memory nor
// keeps the operator pressing OK while "Desconectar" is out of reach. A box is pending from
// when it is queued until it is closed: on screen or waiting. A plain box (message() without
// `closed`) whose text is that of a pending box, of any kind but the count below, is not
// queued: the operator will read that text anyway. A plain box with a new text while
// kMaxPendingMessages plain boxes are pending is dropped and counted in one waiting box,
// "N mensagens descartadas" ("1 mensagem descartada"), queued where the first of its drops would
// have been; its N grows while it waits, and once it is on screen its N is fixed and later drops
// start a new one behind the boxes then waiting. Merged boxes are not counted: their text is shown.
// Questions and boxes with `closed` are always queued, in order, since something waits on their
// close; they do not count towards the bound.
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
    enum class Kind {
        Plain,    // mergeable and droppable
        Followed, // a message with `closed`
        Question,
        Dropped, // "N mensagens descartadas"
    };

    struct Box {
        Kind kind;
        QString text;
        QString caption;
        std::function<void(bool)> done;
        qint64 dropped = 0; // for Kind::Dropped
    };

    void queue(Box box);
    bool pending(const QString& text) const;
    qsizetype pendingPlain() const;
    void drop();
    void showNext();
    void finished(int result);

    QWidget* m_owner;
    std::deque<Box> m_queue; // the front one is on screen while m_box is set
    QPointer<QMessageBox> m_box;
};

} // namespace brevast::ui
