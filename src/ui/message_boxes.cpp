#include "message_boxes.h"

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>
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
    Box box{text, QString::fromUtf8(kApplicationTitle), false, {}};
    if (closed)
        box.done = [closed = std::move(closed)](bool) {
            closed();
        };
    m_queue.push_back(std::move(box));
    showNext();
}

void MessageBoxes::question(const QString& text, const QString& caption,
                            std::function<void(bool)> answered)
{
    m_queue.push_back(Box{text, caption, true, std::move(answered)});
    showNext();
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
    if (front.question) {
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
