/*
 * Keeps the tool windows' sizes in an INI file and gives those windows their common button and
 * table set-up. rememberSize() stores a size under the caller's key and rememberedSize() reads it
 * back; each call opens the file anew at toolSettingsPath(), so no settings object is shared.
 */
#include "tool_window.h"

#include <QHeaderView>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>

namespace brevast::ui {

QString toolSettingsPath()
{
    // On Windows in %APPDATA%\Brevast, beside the journal: the configuration location there is
    // the local (not roaming) folder.
#ifdef Q_OS_WIN
    constexpr auto location = QStandardPaths::AppDataLocation;
#else
    constexpr auto location = QStandardPaths::AppConfigLocation;
#endif
    return QStandardPaths::writableLocation(location) + QStringLiteral("/janelas.conf");
}

QSize rememberedSize(const QString& key, const QSize& first)
{
    const QSettings settings(toolSettingsPath(), QSettings::IniFormat);
    // A key not stored yet gives `first`, the size for a first run.
    return settings.value(key, first).toSize();
}

void rememberSize(const QString& key, const QSize& size)
{
    QSettings settings(toolSettingsPath(), QSettings::IniFormat);
    settings.setValue(key, size);
}

QPushButton* toolButton(const char* name, const QString& caption, QWidget* parent)
{
    auto* made = new QPushButton(caption, parent);
    made->setObjectName(QString::fromLatin1(name));
    // QPushButton turns this on by itself inside a QDialog, where Enter would then press it.
    made->setAutoDefault(false);
    return made;
}

void setUpRowTable(QTableView* table)
{
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->setAlternatingRowColors(true);
    QHeaderView* rows = table->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // Taken from the font the table has now: a font set later leaves the row height as it is.
    rows->setDefaultSectionSize(table->fontMetrics().height() + 6);
    QHeaderView* columns = table->horizontalHeader();
    columns->setStretchLastSection(true);
    columns->setHighlightSections(false);
}

} // namespace brevast::ui
