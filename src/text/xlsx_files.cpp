/*
 * Reads the first sheet of an .xlsx into a table of shown texts and writes a table as an .xlsx of
 * text cells, behind one exported function that hands out both operations. Reading opens the file
 * as a zip archive, loads the shared strings and the cell styles first because cells refer to them
 * by index, then streams the sheet's XML. Writing builds the workbook in a temporary folder and
 * copies the finished bytes over the target in one step.
 */
#include "xlsx_files.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <map>
#include <memory>
#include <xlsxwriter.h>
#include <zip.h>

namespace brevast::text {

namespace {

// A sheet far larger than any building's list is refused rather than unpacked.
constexpr zip_uint64_t kMaxEntryBytes = 256 * 1024 * 1024;

// Discards rather than closes: the archive is opened only for reading, so there is nothing to
// write back.
struct ZipCloser {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

// An entry's bytes, or nothing when the archive lacks it or it is too large.
std::optional<QByteArray> entry(zip_t* zip, const QString& name)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    const QByteArray utf8 = name.toUtf8();
    // The size is asked before anything is unpacked, since the buffer below is allocated from it.
    // An entry that does not state its size is refused as well.
    if (zip_stat(zip, utf8.constData(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
        stat.size > kMaxEntryBytes)
        return std::nullopt;
    zip_file_t* file = zip_fopen(zip, utf8.constData(), 0);
    if (!file)
        return std::nullopt;
    QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
    const zip_int64_t read = zip_fread(file, bytes.data(), stat.size);
    zip_fclose(file);
    // A short read would leave the end of the uninitialized buffer as garbage, so it counts as no
    // entry.
    if (read < 0 || zip_uint64_t(read) != stat.size)
        return std::nullopt;
    return bytes;
}

// The text of the element the reader is on, all its <t> pieces (rich text runs) joined;
// phonetic runs (<rPh>) left out.
QString stringItem(QXmlStreamReader& xml)
{
    QString text;
    // Remembered because the same code serves <si> in the shared strings and <is> in a cell. The
    // reader is left on that element's end, where the caller's loop goes on.
    const QString end = xml.name().toString();
    int phonetic = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"rPh")
                ++phonetic;
            else if (xml.name() == u"t" && phonetic == 0)
                text += xml.readElementText();
        } else if (xml.isEndElement()) {
            if (xml.name() == u"rPh")
                --phonetic;
            else if (xml.name() == end)
                break;
        }
    }
    return text;
}

std::vector<QString> sharedStrings(zip_t* zip)
{
    // A string's place in this list is the number cells use for it, so an empty <si> must still
    // add an entry. An archive without this part gives an empty list.
    std::vector<QString> strings;
    const std::optional<QByteArray> bytes = entry(zip, QStringLiteral("xl/sharedStrings.xml"));
    if (!bytes)
        return strings;
    QXmlStreamReader xml(*bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si")
            strings.push_back(stringItem(xml));
    }
    return strings;
}

// The zero padding of each cell style (its index in cellXfs): the width of a format made
// of zeros only ("000000"), 0 for any other.
std::vector<int> zeroPadding(zip_t* zip)
{
    std::vector<int> padding;
    const std::optional<QByteArray> bytes = entry(zip, QStringLiteral("xl/styles.xml"));
    if (!bytes)
        return padding;
    // One pass is enough because the styles part puts its number formats before cellXfs. A format
    // number not listed there, such as a built-in one, gets width 0.
    std::map<int, int> formats; // numFmtId to its width
    QXmlStreamReader xml(*bytes);
    // <xf> elements also stand under cellStyleXfs. Counting those would shift the indexes that
    // cells refer to.
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"numFmt") {
            QString code = xml.attributes().value(QLatin1StringView("formatCode")).toString();
            // Quotes and backslashes only mark literal characters in a format code; without them,
            // "000"000 counts as six zeros.
            code.remove(u'"').remove(u'\\');
            if (!code.isEmpty() && code.count(u'0') == code.size())
                formats[xml.attributes().value(QLatin1StringView("numFmtId")).toInt()] =
                    int(code.size());
        } else if (xml.isStartElement() && xml.name() == u"cellXfs") {
            inCellXfs = true;
        } else if (xml.isEndElement() && xml.name() == u"cellXfs") {
            inCellXfs = false;
        } else if (inCellXfs && xml.isStartElement() && xml.name() == u"xf") {
            // Every <xf> adds an entry, with or without padding, so that the index stays the style
            // number.
            const auto found =
                formats.find(xml.attributes().value(QLatin1StringView("numFmtId")).toInt());
            padding.push_back(found == formats.end() ? 0 : found->second);
        }
    }
    return padding;
}

// The first sheet's part: the first <sheet> of the workbook, through its relationship.
QString firstSheetPart(zip_t* zip)
{
    const QString fallback = QStringLiteral("xl/worksheets/sheet1.xml");
    const std::optional<QByteArray> workbook = entry(zip, QStringLiteral("xl/workbook.xml"));
    const std::optional<QByteArray> rels = entry(zip, QStringLiteral("xl/_rels/workbook.xml.rels"));
    if (!workbook || !rels)
        return fallback;
    QString id;
    QXmlStreamReader xml(*workbook);
    while (!xml.atEnd() && id.isEmpty()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"sheet") {
            // The attribute is r:id, compared by its local name; sheetId has another name and does
            // not match.
            for (const QXmlStreamAttribute& attribute : xml.attributes())
                if (attribute.name() == u"id")
                    id = attribute.value().toString();
        }
    }
    QXmlStreamReader relations(*rels);
    while (!relations.atEnd()) {
        if (relations.readNext() == QXmlStreamReader::StartElement &&
            relations.name() == u"Relationship" &&
            relations.attributes().value(QLatin1StringView("Id")) == id) {
            QString target = relations.attributes().value(QLatin1StringView("Target")).toString();
            // A target with a leading slash counts from the archive's root, whose entry names have
            // no such slash. Any other is relative to the workbook's folder: worksheets/sheet1.xml
            // becomes xl/worksheets/sheet1.xml.
            if (target.startsWith(u'/'))
                return target.mid(1);
            return QStringLiteral("xl/") + target;
        }
    }
    return fallback;
}

// "AB12" to its column from 0; -1 for a reference without letters.
int columnOf(QStringView reference)
{
    int column = 0;
    int letters = 0;
    for (const QChar c : reference) {
        if (c < u'A' || c > u'Z')
            break;
        // Base 26 with digits 1 to 26, as there is no letter for zero: "AB" is 1, then 1 * 26 + 2
        // = 28, hence column 27 from 0.
        column = column * 26 + (c.unicode() - u'A' + 1);
        ++letters;
    }
    return letters == 0 ? -1 : column - 1;
}

// A number cell as it shows: no exponent, no thousands separator; zero-padded to `pad`.
QString numberText(const QString& value, int pad)
{
    QString text = value;
    // A file may store a long number as 1.23456789012E+11; written out in full it is 123456789012.
    // A text that does not parse as a number stays as it is.
    if (value.contains(u'E') || value.contains(u'e')) {
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (ok)
            text = QString::number(number, 'f', QLocale::FloatingPointShortest);
    }
    // With a width of 6, "123" becomes "000123". Longer numbers are not cut, and fractions and
    // negative numbers get no zeros.
    if (pad > 0 && !text.contains(u'.') && !text.startsWith(u'-') && text.size() < pad)
        text = QString(pad - text.size(), u'0') + text;
    return text;
}

XlsxRead readFile(const QString& path)
{
    XlsxRead read;
    int error = 0;
    const Zip zip(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error));
    if (!zip) {
        read.problem = QStringLiteral("%1 não é uma planilha .xlsx legível").arg(path);
        return read;
    }
    const std::vector<QString> strings = sharedStrings(zip.get());
    const std::vector<int> padding = zeroPadding(zip.get());
    const std::optional<QByteArray> sheet = entry(zip.get(), firstSheetPart(zip.get()));
    if (!sheet) {
        read.problem =
            QStringLiteral("%1: a planilha não tem uma primeira folha legível").arg(path);
        return read;
    }
    Table table;
    QXmlStreamReader xml(*sheet);
    TableRow* row = nullptr;
    int nextRow = 1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"row") {
            const int number = xml.attributes().value(QLatin1StringView("r")).toInt();
            // A row without a number takes the one after the row before it, so gaps in numbered
            // rows carry over to the lines reported.
            table.rows.push_back({number > 0 ? number : nextRow, {}});
            // push_back may move the rows, so the pointer is taken anew for each one and is valid
            // only until the next.
            row = &table.rows.back();
            nextRow = row->line + 1;
        } else if (xml.name() == u"c" && row) {
            const QXmlStreamAttributes attributes = xml.attributes();
            const QString type = attributes.value(QLatin1StringView("t")).toString();
            int column = columnOf(attributes.value(QLatin1StringView("r")));
            // A cell without a reference goes right after the last cell the row has so far.
            if (column < 0)
                column = int(row->cells.size());
            const int style = attributes.value(QLatin1StringView("s")).toInt();
            QString value;
            bool hasValue = false;
            // Only <v> and <is> are taken. A formula's <f> is passed over, so such a cell gives
            // the result stored with it.
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isEndElement() && xml.name() == u"c")
                    break;
                if (xml.isStartElement() && xml.name() == u"v") {
                    value = xml.readElementText();
                    hasValue = true;
                } else if (xml.isStartElement() && xml.name() == u"is") {
                    value = stringItem(xml);
                    hasValue = true;
                }
            }
            QString shown;
            if (type == u"s") {
                // Here the value is a position in the shared strings; one past their end shows as
                // empty text.
                const std::size_t index = value.toULongLong();
                shown = index < strings.size() ? strings[index] : QString();
            } else if (type == u"inlineStr" || type == u"str" || type == u"e") {
                shown = value;
            } else if (type == u"b") {
                // Booleans are stored as 1 or 0 and come out as a spreadsheet in Portuguese shows
                // them.
                shown = value == u"1" ? QStringLiteral("VERDADEIRO") : QStringLiteral("FALSO");
            } else if (hasValue) {
                shown = numberText(value, style >= 0 && std::size_t(style) < padding.size()
                                              ? padding[std::size_t(style)]
                                              : 0);
            }
            // Files leave blank cells out, so a cell may land past the row's end; the columns
            // skipped over become empty cells.
            if (std::size_t(column) >= row->cells.size())
                row->cells.resize(std::size_t(column) + 1);
            row->cells[std::size_t(column)] = shown.toStdString();
        }
    }
    // Checked only after the loop, which also ends on malformed XML. The rows read up to there are
    // dropped rather than passed off as the whole sheet.
    if (xml.hasError()) {
        read.problem =
            QStringLiteral("%1: a folha não pôde ser lida (%2)").arg(path, xml.errorString());
        return read;
    }
    read.table = std::move(table);
    return read;
}

std::optional<QString> writeFile(const QString& path, const Table& table,
                                 const std::vector<Choices>& choices)
{
    // The library writes to a name of its own; the file is put in place whole afterwards.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return QStringLiteral("não foi possível gravar %1: sem pasta temporária").arg(path);
    // The options hold a bare pointer into these bytes, so they are kept in a variable and not in
    // a temporary.
    const QByteArray scratchDir = QFile::encodeName(scratch.path());
    const QByteArray name = QFile::encodeName(scratch.filePath(QStringLiteral("planilha.xlsx")));
    lxw_workbook_options options{};
    options.tmpdir = const_cast<char*>(scratchDir.constData());
    lxw_workbook* workbook = workbook_new_opt(name.constData(), &options);
    if (!workbook)
        return QStringLiteral("não foi possível gravar %1").arg(path);
    // Added before the sheet of lists, so that the table is the first sheet, the one readFile
    // reads.
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* textFormat = workbook_add_format(workbook);
    format_set_num_format(textFormat, "@");
    std::size_t columns = 0;
    for (const TableRow& row : table.rows)
        columns = std::max(columns, row.cells.size());
    // With no columns, columns - 1 would wrap round to a huge number. The format is set on whole
    // columns so that cells typed in later are text too.
    if (columns > 0)
        worksheet_set_column(sheet, 0, lxw_col_t(columns - 1), 16, textFormat);
    lxw_row_t r = 0;
    for (const TableRow& row : table.rows) {
        // Empty cells are not written, but `c` still counts them, so the cells after them keep
        // their column.
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            if (!row.cells[c].empty())
                worksheet_write_string(sheet, r, lxw_col_t(c), row.cells[c].c_str(), textFormat);
        }
        ++r;
    }
    // The lists' entries on a hidden sheet: a list typed into the rule holds 255 characters
    // at most, fewer than the block list's.
    if (!choices.empty()) {
        lxw_worksheet* lists = workbook_add_worksheet(workbook, "listas");
        for (std::size_t i = 0; i < choices.size(); ++i) {
            const Choices& list = choices[i];
            for (std::size_t e = 0; e < list.entries.size(); ++e)
                worksheet_write_string(lists, lxw_row_t(e), lxw_col_t(i), list.entries[e].c_str(),
                                       textFormat);
            char column[8] = {};
            lxw_col_to_name(column, lxw_col_t(i), 0);
            // List i fills column i of the hidden sheet: a first list of 256 entries gives
            // =listas!$A$1:$A$256. The name here must match the one the sheet was added with.
            const std::string formula = "=listas!$" + std::string(column) + "$1:$" +
                                        std::string(column) + "$" +
                                        std::to_string(list.entries.size());
            lxw_data_validation validation{};
            validation.validate = LXW_VALIDATION_TYPE_LIST_FORMULA;
            validation.value_formula = const_cast<char*>(formula.c_str());
            validation.ignore_blank = LXW_VALIDATION_ON;
            // Rows count from 0, so the rule starts at 1 to leave the header out and covers rows 2
            // to 65536 as a spreadsheet numbers them.
            worksheet_data_validation_range(sheet, 1, lxw_col_t(list.column), 65535,
                                            lxw_col_t(list.column), &validation);
        }
        worksheet_hide(lists);
    }
    // The file is put together only here, and the workbook is freed whether or not that works:
    // neither it nor its sheets and formats may be used afterwards.
    if (workbook_close(workbook) != LXW_NO_ERROR)
        return QStringLiteral("não foi possível gravar %1").arg(path);

    // Declared after `scratch`, so it is closed before the folder is removed; Windows does not
    // delete an open file.
    QFile made(QString::fromLocal8Bit(name));
    QSaveFile file(path);
    if (!made.open(QIODevice::ReadOnly) || !file.open(QIODevice::WriteOnly))
        return QStringLiteral("não foi possível gravar %1: %2").arg(path, file.errorString());
    const QByteArray bytes = made.readAll();
    // Until commit() succeeds the target keeps its old content: a short write returns before it,
    // and the unfinished copy is thrown away.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("não foi possível gravar %1: %2").arg(path, file.errorString());
    return std::nullopt;
}

} // namespace

} // namespace brevast::text

// C linkage keeps the exported name unmangled, so that it can be looked up by its plain text. The
// caller casts the address it finds, so the compiler cannot check this signature against
// XlsxFilesFunction.
extern "C" Q_DECL_EXPORT const brevast::text::XlsxFiles* brevast_xlsx_files()
{
    // Static because the caller keeps the pointer for later reads and writes. The functions are
    // matched to the members by position, so their order must follow XlsxFiles.
    static const brevast::text::XlsxFiles files{&brevast::text::readFile,
                                                &brevast::text::writeFile};
    return &files;
}
