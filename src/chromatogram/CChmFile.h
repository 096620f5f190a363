#pragma once

#include "chromatogram/CLattice.h"
#include "chromatogram/CPassport.h"
#include "chromatogram/CPeeksTable.h"
#include "chromatogram/CompoundFile.h"

#include <QString>

namespace mirelka {

// One chromatogram in memory: signal and time axis, passport and peak table. A value
// type: copies are complete and independent (a copy's peak table has no signal reference).
class CChmFile {
 public:
  CChmFile() = default;
  virtual ~CChmFile() = default;
  CChmFile(const CChmFile&) = default;
  CChmFile& operator=(const CChmFile&) = default;
  // A move takes the samples, the peaks and the passport along, never copying them.
  CChmFile(CChmFile&&) noexcept = default;
  CChmFile& operator=(CChmFile&&) noexcept = default;

  // Reads the file into this freshly constructed object: 1 on success, 0 on any failure,
  // keeping whatever was read before the failure. `problem`, when given, tells why it
  // failed: the system (the file could not be opened or read: what was read is no basis
  // for anything) or the content (damaged: what was read is what the file holds).
  int Open(const QString& path, ReadProblem* problem = nullptr);
  // The same from a file opened already (by CompoundFile::open or openWhole): a file that
  // did not open fails with the opening's problem, as Open does.
  int Read(const CompoundFile& file, const QString& path, ReadProblem* problem = nullptr);

  CLattice signal;
  double secondStep = 1.0;
  CPassport passport;
  CPeeksTable peaks;
};

}  // namespace mirelka
