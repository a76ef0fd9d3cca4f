/*
 * Finds a library of the program's own, first in the folder of the running program and then in the
 * private folder given relative to it, and looks up one function there by name.
 */
#include "loadable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#ifndef BREVAST_PRIVATE_DIR
#error "BREVAST_PRIVATE_DIR comes from the install layout (src/loadable/CMakeLists.txt)"
#endif

namespace brevast::loadable {

QString path(const QString& fileName)
{
    const QDir folder(QCoreApplication::applicationDirPath());
    const QString beside = folder.filePath(fileName);
    if (QFileInfo::exists(beside))
        return beside;
    // Not checked for existence: a library missing here too fails in resolve().
    return QDir::cleanPath(folder.filePath(QStringLiteral(BREVAST_PRIVATE_DIR "/") + fileName));
}

QFunctionPointer resolve(const QString& fileName, const char* symbol, QString& problem)
{
    // Never unloaded: what the library makes lives as long as the program.
    QLibrary library(path(fileName));
    const QFunctionPointer function = library.resolve(symbol);
    if (!function)
        problem = library.errorString();
    return function;
}

} // namespace brevast::loadable
