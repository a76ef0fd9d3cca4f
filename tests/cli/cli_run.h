#pragma once

#include "cli/cli.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <gtest/gtest.h>

// brevast-cli run in this process, with what it printed and its exit code.
namespace brevast::cli::testing {

struct CliRun {
    int code = -1;
    QString out;
    QString err;

    // The JSON objects printed on standard output, one per line.
    QList<QJsonObject> objects() const
    {
        QList<QJsonObject> list;
        for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts)) {
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            list << document.object();
        }
        return list;
    }
    QJsonObject object() const
    {
        const auto list = objects();
        EXPECT_EQ(list.size(), 1) << out.toStdString();
        return list.isEmpty() ? QJsonObject() : list.first();
    }
};

// `errIsTerminal`: as if standard error were a terminal, where progress bars are drawn.
inline CliRun runCli(const QStringList& arguments, bool errIsTerminal = false)
{
    CliRun run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.code = brevast::cli::run(arguments, out, err, errIsTerminal);
    out.flush();
    err.flush();
    return run;
}

} // namespace brevast::cli::testing
