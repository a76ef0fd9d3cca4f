#pragma once

#include "protocol/answers.h"
#include "protocol/event_report.h"
#include "protocol/records.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <string>

// The decoded texts as the CLI prints them: JSON objects with the fixed keys, or one line
// of text with the texts joined by " | ".
namespace brevast::cli {

inline QString qs(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

QJsonObject eventJson(const protocol::EventTexts& texts);
QString eventLine(const protocol::EventTexts& texts);
// The nine texts, and their keys, in the order of the event keys.
QStringList eventTexts(const protocol::EventTexts& texts);
QStringList eventKeys();

// A record text with its decoded texts and its delete key.
QJsonObject recordJson(const std::string& recordText);
QString recordLine(const std::string& recordText);

// A presented device as the form would take it.
QJsonObject presentedJson(const protocol::PresentedDevice& device);
QString presentedLine(const protocol::PresentedDevice& device);

} // namespace brevast::cli
