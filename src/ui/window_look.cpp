/*
 * Offers fonts in order of preference and measures whether captions, list entries and fixed-pitch
 * lines fit the room their controls have. A caller can apply a candidate, size the labels with
 * sizeLabelsToText() and then ask allCaptionsFit(). That check and captionsOutOfPlace() both rest
 * on fitsItsPlace(), which picks the measure by the control's type. The properties "fixedSize" and
 * "textColumns", set on a widget, change or add to what is measured.
 */
#include "window_look.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QWidget>
#include <algorithm>
#include <climits>

namespace brevast::ui {

namespace {

// Pixels are points * 96 / 72: 8 points give 10.67, rounded to 11, and 9 points give 12.
constexpr int kGeneralPixels = 11; // "MS Sans Serif" 8 points at 96 dpi
constexpr int kFixedPixels = 12;   // "Lucida Console" 9 points at 96 dpi
// Space kept between a label and the control to its right.
constexpr int kGap = 2;
// A button's caption needs this much beside it for the button's frame.
constexpr int kButtonFrame = 8;

bool installed(const QString& family)
{
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

QFont font(const QString& family, int pixels, int stretch = QFont::Unstretched)
{
    QFont f(family);
    // Pixels rather than points, so the text does not grow with the screen's dpi while widget
    // sizes are compared in pixels.
    f.setPixelSize(pixels);
    f.setStretch(stretch);
    return f;
}

bool overlapsVertically(const QRect& a, const QRect& b)
{
    // QRect::bottom() is the last row inside, hence the + 1: a rectangle of height 10 at 0
    // overlaps one that starts at 9, but not one at 10.
    return a.top() < b.bottom() + 1 && b.top() < a.bottom() + 1;
}

// The label's own row: where it stands with the size of its text, and the first control
// to its right on that row limits it.
bool labelFits(const QLabel& label)
{
    const QFontMetrics metrics(label.font());
    if (label.property("fixedSize").toBool()) {
        // Such a label keeps its size and wraps: the text is laid out at the label's width with
        // height to spare, then compared both ways. A single word wider than the label still fails
        // on width.
        const QRect needed =
            metrics.boundingRect(QRect(0, 0, label.width(), 100000),
                                 int(label.alignment()) | Qt::TextWordWrap, label.text());
        return needed.width() <= label.width() && needed.height() <= label.height();
    }
    // Measured by the size hint, so the answer does not depend on the label having been resized
    // already.
    const QRect place(label.pos(), label.sizeHint());
    const QWidget* parent = label.parentWidget();
    if (!parent)
        return true;
    // Only a group box sets a limit by its own edge; in another parent a label with nothing to its
    // right always fits.
    int limit = qobject_cast<const QGroupBox*>(parent) ? parent->width() - kGap : INT_MAX;
    for (const QObject* child : parent->children()) {
        const auto* sibling = qobject_cast<const QWidget*>(child);
        // Visibility is not asked, so a hidden sibling limits the label too.
        if (!sibling || sibling == &label || sibling->isWindow() || sibling->x() <= label.x())
            continue;
        if (overlapsVertically(place, sibling->geometry()))
            limit = std::min(limit, sibling->x() - kGap);
    }
    // A label at x 10 with a text 50 wide ends at 60; a sibling at 62 leaves a limit of 60, which
    // just fits.
    return place.right() + 1 <= limit;
}

bool groupBoxFits(const QGroupBox& box)
{
    // Filled by hand because QGroupBox's initStyleOption() is protected. The style then tells
    // where the title would stand.
    QStyleOptionGroupBox option;
    option.initFrom(&box);
    option.text = box.title();
    option.textAlignment = box.alignment();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect title =
        box.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &box);
    const int needed = std::max(title.right() + 1, box.minimumSizeHint().width());
    return needed <= box.width();
}

bool comboFits(const QComboBox& combo)
{
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.editable = false;
    option.frame = true;
    // What the style leaves for the text once the frame and the arrow have their room.
    const QRect field = combo.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, &combo);
    const QFontMetrics metrics(combo.font());
    // A long list holds numbers that grow with the index: its last entry is its widest.
    const int count = combo.count();
    // Up to 1000 entries are each measured; with 1200 the loop starts at 1199 and measures one. An
    // empty list fits.
    for (int i = count > 1000 ? count - 1 : 0; i < count; ++i) {
        if (metrics.horizontalAdvance(combo.itemText(i)) > field.width())
            return false;
    }
    return true;
}

// Fields of fixed-pitch text that must show a whole line of so many characters.
bool columnsFit(const QWidget& widget, int columns)
{
    const QFontMetrics metrics(widget.font());
    int needed = metrics.horizontalAdvance(QString(columns, QLatin1Char('0')));
    const QStyle* style = widget.style();
    needed += 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &widget) + 4;
    // Room for a vertical scroll bar is counted whether or not one is showing.
    if (qobject_cast<const QAbstractItemView*>(&widget))
        needed += style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &widget);
    return needed <= widget.width();
}

} // namespace

QList<QFont> generalFontCandidates()
{
    // "MS Sans Serif" and the faces closest to its widths, then the system's own sans-serif
    // face, then narrow faces.
    QStringList families;
    for (const char* family :
         {"MS Sans Serif", "Microsoft Sans Serif", "Arial", "Liberation Sans", "Arimo"}) {
        // Qt would quietly put another face in place of a missing one, and the same face would be
        // measured twice under two names.
        if (installed(QString::fromLatin1(family)))
            families << QString::fromLatin1(family);
    }
    // Added without a check, so there is at least one family to offer.
    families << QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    for (const char* family : {"Liberation Sans Narrow", "Arial Narrow", "Nimbus Sans Narrow"}) {
        if (installed(QString::fromLatin1(family)))
            families << QString::fromLatin1(family);
    }
    QList<QFont> out;
    // The size is the outer loop: each family at each stretch (100, 94 and 87 percent) comes at 11
    // pixels before any at 10. One family alone gives 6 candidates.
    for (const int pixels : {kGeneralPixels, kGeneralPixels - 1}) {
        for (const QString& family : families) {
            // Then slightly narrower: most faces are a little wider than the one the
            // places were made for.
            for (const int stretch : {int(QFont::Unstretched), 94, int(QFont::SemiCondensed)})
                out << font(family, pixels, stretch);
        }
    }
    return out;
}

QList<QFont> fixedFontCandidates()
{
    QList<QFont> out;
    const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    for (const int pixels : {kFixedPixels, kFixedPixels - 1, kFixedPixels - 2}) {
        if (installed(QStringLiteral("Lucida Console")))
            out << font(QStringLiteral("Lucida Console"), pixels);
        QFont f = font(fixed, pixels);
        // The hint and the fixed pitch steer Qt to another fixed-pitch face if it has to replace
        // this one.
        f.setStyleHint(QFont::TypeWriter);
        f.setFixedPitch(true);
        out << f;
    }
    return out;
}

void sizeLabelsToText(QWidget& root)
{
    // Uses each label's current font, so it has to run again after the fonts change.
    for (QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->property("fixedSize").toBool())
            label->resize(label->sizeHint());
    }
}

bool fitsItsPlace(const QWidget& widget)
{
    // A type without a branch below counts as fitting, unless it has "textColumns".
    bool fits = true;
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        fits = labelFits(*label);
    } else if (const auto* button = qobject_cast<const QPushButton*>(&widget)) {
        fits = QFontMetrics(button->font()).horizontalAdvance(button->text()) + kButtonFrame <=
               button->width();
    } else if (const auto* check = qobject_cast<const QCheckBox*>(&widget)) {
        fits = check->sizeHint().width() <= check->width();
    } else if (const auto* box = qobject_cast<const QGroupBox*>(&widget)) {
        fits = groupBoxFits(*box);
    } else if (const auto* combo = qobject_cast<const QComboBox*>(&widget)) {
        fits = comboFits(*combo);
    }
    // An unset property gives an invalid QVariant, and the column check is then skipped.
    const QVariant columns = widget.property("textColumns");
    if (fits && columns.isValid())
        fits = columnsFit(widget, columns.toInt());
    return fits;
}

bool allCaptionsFit(const QWidget& root)
{
    // Covers descendants at every depth, but not the root itself.
    const QList<QWidget*> widgets = root.findChildren<QWidget*>();
    return std::all_of(widgets.cbegin(), widgets.cend(),
                       [](const QWidget* widget) { return fitsItsPlace(*widget); });
}

QStringList captionsOutOfPlace(const QWidget& root)
{
    QStringList out;
    for (const QWidget* widget : root.findChildren<QWidget*>()) {
        if (!fitsItsPlace(*widget))
            out << widget->objectName();
    }
    return out;
}

} // namespace brevast::ui
