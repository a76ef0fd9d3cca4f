#pragma once

#include <QString>
#include <QtGlobal>

// Libraries of the program's own that it loads when first needed, so that start-up carries
// neither them nor what they link: demo mode's central (with Qt Network) and the .xlsx
// reader and writer (with libzip and libxlsxwriter).
namespace brevast::loadable {

// A library by its file name: beside the program (the build folder) or, installed, in
// lib/<architecture>/brevast/ beside the program's bin/, where no other program's search
// for libraries comes across it. The program's folder is the application object's: one
// must exist.
QString path(const QString& fileName);

// The function `symbol` of the library `fileName` (see path()), which stays loaded until the
// program ends; nullptr, with the reason in `problem`, when either cannot be found.
QFunctionPointer resolve(const QString& fileName, const char* symbol, QString& problem);

} // namespace brevast::loadable
