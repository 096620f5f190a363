#pragma once

// Names of streams in the root storage of a compound file, shared by both writers.

#include "stgwrite/StgWrite.h"

#include <QString>

#include <vector>

namespace mirelka::stgwrite::detail {

// A name a compound file can hold: 1 to 31 UTF-16 units, none of '/', '\\', ':', '!'.
bool validStreamName(const QString& name);
// Every name valid and no two equal under the compound file's name comparison.
bool validStreamSet(const std::vector<Stream>& streams);
// The order of names in a compound-file directory: the shorter name first, names of the
// same length by their upper-cased UTF-16 units.
int compareStreamNames(const QString& a, const QString& b);

}  // namespace mirelka::stgwrite::detail
