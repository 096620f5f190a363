/*
 * Loads qtbase_ru from Qt's translation folder and installs it, returning nullptr if either step
 * fails.
 */
#include "platform/ui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace mirelka {

QTranslator* installQtTranslations(QCoreApplication& application) {
  auto* translator = new QTranslator(&application);
  if (!translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    // Otherwise the application, as parent, would keep it.
    delete translator;
    return nullptr;
  }
  return translator;
}

}  // namespace mirelka
