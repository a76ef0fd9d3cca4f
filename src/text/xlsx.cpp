/*
 * Passes the reading and writing of .xlsx files on to a library loaded at run time, so that the
 * program works without it. The first read or write resolves the library's function table, and
 * later ones use the same result; when there is no table, both report why instead of failing to
 * start.
 */
#include "loadable/loadable.h"
#include "xlsx_files.h"

namespace brevast::text {

namespace {

struct Loaded {
    const XlsxFiles* files = nullptr;
    QString problem; // why there are none
};

const Loaded& loaded()
{
    // Resolved once, on first use. A failure is kept too, so it is not tried again while the
    // program runs.
    static const Loaded library = [] {
        Loaded out;
        const auto function = reinterpret_cast<XlsxFilesFunction>(loadable::resolve(
            QStringLiteral(BREVAST_XLSX_LIBRARY), kXlsxFilesFunction, out.problem));
        if (function)
            out.files = function();
        return out;
    }();
    return library;
}

QString unavailable(const QString& path, const QString& problem)
{
    // Both texts go in with a single arg call, so a "%2" within the path is not taken for a
    // placeholder.
    return QStringLiteral("%1: as planilhas .xlsx não estão disponíveis (%2)").arg(path, problem);
}

} // namespace

std::vector<std::string> cellsOf(const QStringList& texts)
{
    std::vector<std::string> cells;
    cells.reserve(std::size_t(texts.size()));
    for (const QString& text : texts)
        cells.push_back(text.toStdString());
    return cells;
}

bool isXlsxName(const QString& path)
{
    return path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive);
}

XlsxRead readXlsx(const QString& path)
{
    const Loaded& library = loaded();
    if (!library.files)
        return {std::nullopt, unavailable(path, library.problem)};
    return library.files->read(path);
}

std::optional<QString> writeXlsx(const QString& path, const Table& table,
                                 const std::vector<Choices>& choices)
{
    const Loaded& library = loaded();
    if (!library.files)
        return unavailable(path, library.problem);
    return library.files->write(path, table, choices);
}

} // namespace brevast::text
