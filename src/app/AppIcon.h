#pragma once

#include <QIcon>

namespace mirelka {

// The program's icon: a chromatogram's peak over its baseline, drawn at every size the
// desktop asks for.
QIcon applicationIcon();

}  // namespace mirelka
