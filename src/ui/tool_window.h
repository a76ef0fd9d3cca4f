#pragma once

#include <QSize>
#include <QString>

class QPushButton;
class QTableView;
class QWidget;

// What the tool windows ("Monitor do protocolo", "Histórico de eventos") have in common.
namespace brevast::ui {

// What the window remembers between runs (the tool windows' sizes), in a file of its own in
// the user's configuration folder. Tests turn on QStandardPaths' test mode, which moves it
// out of the user's way.
QString toolSettingsPath();
QSize rememberedSize(const QString& key, const QSize& first);
void rememberSize(const QString& key, const QSize& size);

// A button that Enter in a field of the window does not press.
QPushButton* toolButton(const char* name, const QString& caption, QWidget* parent);

// A table of whole rows, read only, in rows of one height that are never measured: the view
// then costs the same for a hundred rows or a million.
void setUpRowTable(QTableView* table);

} // namespace brevast::ui
