#include "platform/Names.h"

namespace mirelka {

bool namesEqual(const QString& a, const QString& b) {
  return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

}  // namespace mirelka
