#pragma once

class QCoreApplication;
class QTranslator;

namespace mirelka {

// Qt's own texts (the buttons of message boxes and file dialogs, the menu of every edit
// box) in Russian, as the rest of the interface is: Qt's Russian translations from the
// system's translation folder (Debian: qt6-translations-l10n) are installed into the
// application. Returns the translator installed (owned by the application), or nullptr
// when the translations are not there: Qt's texts then stay English.
QTranslator* installQtTranslations(QCoreApplication& application);

}  // namespace mirelka
