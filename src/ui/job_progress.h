#pragma once

#include <QString>
#include <functional>

class QProgressDialog;
class QWidget;

namespace brevast::ui {

// The window-modal dialog of a job that registers records one at a time (a restore, a
// spreadsheet import): its own bar (`barName`), "Cancelar" (btCancelar), and Escape and the
// title bar's close button doing what "Cancelar" does. `cancel` is called instead of the
// dialog's own cancel, which would hide it at once: the dialog stays up until the job has
// ended and its owner deletes it. Opened; the bar's range is 0 to `total`.
QProgressDialog* openJobProgress(QWidget* parent, const QString& title, const QString& objectName,
                                 const QString& barName, int total, std::function<void()> cancel);

} // namespace brevast::ui
