#pragma once

#include <QSettings>
#include <QStandardPaths>
#include <QString>

namespace brevast::ui {

// What the window remembers between runs (the tool windows' sizes), in a file of its own in
// the user's configuration folder. Tests turn on QStandardPaths' test mode, which moves it
// out of the user's way.
inline QString toolSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/janelas.conf");
}

} // namespace brevast::ui
