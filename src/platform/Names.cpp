#include "platform/Names.h"

#include <QCollator>
#include <QLocale>

namespace mirelka {

bool namesEqual(const QString& a, const QString& b) {
  return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

int compareAlphabetically(const QString& a, const QString& b) {
  // Building a collator is costly: one per thread, made at the first comparison.
  thread_local const QCollator collator = [] {
    QCollator c{QLocale(QLocale::Russian, QLocale::Russia)};
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  return collator.compare(a, b);
}

}  // namespace mirelka
