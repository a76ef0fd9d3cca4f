#include "message_boxes.h"

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <iterator>
#include <utility>

namespace brevast::ui {

MessageBoxes::MessageBoxes(QWidget* owner) : QObject(owner), m_owner(owner) {}

MessageBoxes::~MessageBoxes()
{
    // Whatever still waits is dropped with the window; no callback runs after it is gone.
    if (m_box) {
        m_box->disconnect(this);
        delete m_box;
    }
}

void MessageBoxes::message(const QString& text, std::function<void()> closed)
{
    const QString caption = QString::fromUtf8(kApplicationTitle);
    if (closed) {
        queue(Box{Kind::Followed, text, caption, [closed = std::move(closed)](bool) {
                      closed();
                  }});
        return;
    }
    if (pending(text))
        return;
    if (pendingPlain() >= kMaxPendingMessages) {
        drop();
        return;
    }
    queue(Box{Kind::Plain, text, caption, {}});
}

void MessageBoxes::question(const QString& text, const QString& caption,
                            std::function<void(bool)> answered)
{
    queue(Box{Kind::Question, text, caption, std::move(answered)});
}

void MessageBoxes::queue(Box box)
{
    m_queue.push_back(std::move(box));
    showNext();
}

bool MessageBoxes::pending(const QString& text) const
{
    // The count's text is its own and changes as it grows: a message that reads the same for a
    // moment is not merged into it.
    return std::any_of(m_queue.begin(), m_queue.end(), [&](const Box& box) {
        return box.kind != Kind::Dropped && box.text == text;
    });
}

qsizetype MessageBoxes::pendingPlain() const
{
    return std::count_if(m_queue.begin(), m_queue.end(),
                         [](const Box& box) { return box.kind == Kind::Plain; });
}

void MessageBoxes::drop()
{
    const auto text = [](qint64 dropped) {
        return dropped == 1 ? QStringLiteral("1 mensagem descartada")
                            : QStringLiteral("%1 mensagens descartadas").arg(dropped);
    };
    // The box on screen keeps the text the operator is reading: only a waiting count grows.
    const auto waiting = m_box ? std::next(m_queue.begin()) : m_queue.begin();
    const auto count = std::find_if(waiting, m_queue.end(),
                                    [](const Box& box) { return box.kind == Kind::Dropped; });
    if (count != m_queue.end()) {
        count->text = text(++count->dropped);
        return;
    }
    queue(Box{Kind::Dropped, text(1), QString::fromUtf8(kApplicationTitle), {}, 1});
}

QStringList MessageBoxes::texts() const
{
    QStringList out;
    for (const Box& box : m_queue)
        out << box.text;
    return out;
}

bool MessageBoxes::close(QMessageBox::StandardButton button)
{
    if (!m_box)
        return false;
    QAbstractButton* pressed = m_box->button(button);
    if (!pressed)
        return false;
    pressed->click();
    return true;
}

void MessageBoxes::showNext()
{
    if (m_box || m_queue.empty())
        return;
    const Box& front = m_queue.front();
    auto* box = new QMessageBox(m_owner);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->setWindowTitle(front.caption);
    // Texts from the central are shown as they are, never as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(front.text);
    if (front.kind == Kind::Question) {
        box->setIcon(QMessageBox::Question);
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
    } else {
        box->setIcon(QMessageBox::NoIcon);
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
    }
    connect(box, &QMessageBox::finished, this, &MessageBoxes::finished);
    m_box = box;
    // open(), never exec(): a nested loop would hold back every later socket read.
    box->open();
    emit shown(front.text);
}

void MessageBoxes::finished(int result)
{
    QMessageBox* box = m_box;
    m_box = nullptr;
    if (box) {
        box->disconnect(this);
        box->deleteLater();
    }
    if (m_queue.empty())
        return;
    Box closed = std::move(m_queue.front());
    m_queue.pop_front();
    // The box is off the queue before its follower runs, which may queue boxes of its own.
    if (closed.done)
        closed.done(result == QMessageBox::Yes);
    showNext();
}

} // namespace brevast::ui
