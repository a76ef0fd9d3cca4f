#include "cli.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brevast-cli"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    return brevast::cli::run(QCoreApplication::arguments().mid(1), out, err);
}
