#pragma once

#include "xlsx.h"

// The .xlsx reader and writer, in a library of their own (brevast-xlsx) with libzip and
// libxlsxwriter, loaded by readXlsx() and writeXlsx() when first needed.
namespace brevast::text {

struct XlsxFiles {
    XlsxRead (*read)(const QString& path);
    std::optional<QString> (*write)(const QString& path, const Table& table,
                                    const std::vector<Choices>& choices);
};

// The name of the function the library exports, which returns its XlsxFiles.
inline constexpr char kXlsxFilesFunction[] = "brevast_xlsx_files";
using XlsxFilesFunction = const XlsxFiles* (*)();

} // namespace brevast::text
