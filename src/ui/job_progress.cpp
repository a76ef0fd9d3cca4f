#include "job_progress.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>

namespace brevast::ui {

namespace {

// The title bar's close button asks to cancel, and the dialog stays.
class CloseIsCancel : public QObject {
public:
    CloseIsCancel(QObject* parent, std::function<void()> cancel)
        : QObject(parent), m_cancel(std::move(cancel))
    {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != parent() || event->type() != QEvent::Close)
            return false;
        m_cancel();
        event->ignore();
        return true;
    }

private:
    std::function<void()> m_cancel;
};

} // namespace

QProgressDialog* openJobProgress(QWidget* parent, const QString& title, const QString& objectName,
                                 const QString& barName, int total, std::function<void()> cancel)
{
    auto* dialog = new QProgressDialog(parent);
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    // A bar of its own, set by the owner's progress timer: the dialog's setValue() runs the
    // event loop while the dialog is modal, which must not happen inside the session's call
    // that told of a record.
    auto* label = new QLabel(dialog);
    label->setTextFormat(Qt::PlainText);
    dialog->setLabel(label);
    auto* bar = new QProgressBar(dialog);
    bar->setObjectName(barName);
    dialog->setBar(bar);
    auto* button = new QPushButton(QStringLiteral("Cancelar"), dialog);
    button->setObjectName(QStringLiteral("btCancelar"));
    dialog->setCancelButton(button);
    // "Cancelar" waits for the answer in flight with the dialog still up.
    QObject::disconnect(dialog, SIGNAL(canceled()), dialog, SLOT(cancel()));
    QObject::connect(dialog, &QProgressDialog::canceled, dialog, cancel);
    // The dialog's own Escape would hide it at once.
    for (QShortcut* own : dialog->findChildren<QShortcut*>())
        delete own;
    auto* escape = new QShortcut(QKeySequence::Cancel, dialog);
    QObject::connect(escape, &QShortcut::activated, dialog, cancel);
    dialog->installEventFilter(new CloseIsCancel(dialog, std::move(cancel)));
    bar->setRange(0, total);
    dialog->open();
    return dialog;
}

} // namespace brevast::ui
