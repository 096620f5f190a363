#pragma once

#include <QString>

namespace mirelka {

// Component names are one name when they are equal ignoring letter case (Cyrillic
// included: метан, Метан and МЕТАН are one name). Blanks are significant; nothing is
// trimmed. Paths, in contrast, are always compared exactly.
bool namesEqual(const QString& a, const QString& b);

// Alphabetical order of texts shown to the operator: the Russian collation, ignoring
// letter case. Negative, zero or positive as a comes before, with or after b.
int compareAlphabetically(const QString& a, const QString& b);

}  // namespace mirelka
