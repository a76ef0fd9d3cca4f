#include "qt_portuguese.h"

#include <QCoreApplication>
#include <QTranslator>

namespace brevast::i18n {

bool installQtPortuguese()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return false;
    // Owned by the application, so it lives as long as anything can ask for a text.
    auto* translator = new QTranslator(application);
    if (translator->load(QStringLiteral(":/i18n/qtbase_pt_BR.qm")) &&
        QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    return false;
}

} // namespace brevast::i18n
