/*
 * Builds the main window's caption by putting the version text into the title's format.
 */
#include "platform/StringTable.h"

#include "mirelka_version.h"
#include "platform/NumericConventions.h"

namespace mirelka {

QString versionText() {
  return formatNumbers(u"ver%d.%d", {static_cast<long long>(MIRELKA_VERSION_MAJOR),
                                     static_cast<long long>(MIRELKA_VERSION_MINOR)});
}

// Version 1.14 turns the %s into ver1.14.
QString mainWindowTitle() { return formatNumbers(strings::kWindowTitle, {versionText()}); }

}  // namespace mirelka
