#include "ui/QtChinese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>

namespace lindora {

bool InstallQtChineseTranslations(QCoreApplication& application)
{
    // Owned by the application, so the words stay for as long as it runs.
    auto* translator = new QTranslator(&application);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
        delete translator;
        std::fprintf(stderr,
                     "lindora: Qt's Chinese translations (qtbase_zh_CN.qm) are not in %s; "
                     "Qt's own dialog words stay English\n",
                     folder.toLocal8Bit().constData());
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace lindora
