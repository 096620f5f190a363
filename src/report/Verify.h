#pragma once

// The check that a signed report is still the document Mirelka makes from its raw data: the
// files it records are read again and compared by their SHA-256, the calculation is repeated
// from the recorded files, component rows and pressures, and the report is made again with
// the facts it records and compared whole (DocumentCompare.h); the pieces it shows are
// compared too, to name the figures that differ (ShownPieces.h).

#include "calc/CalcWarnings.h"

#include <QString>

#include <vector>

namespace mirelka {

struct VerifiedFile {
  QString path;
  // A chromatogram: "unchanged", "changed" (its SHA-256 differs; or, with `now` empty and
  // `reason` saying why, it was not read: no regular file, a file of the kernel's, or not of
  // the recorded size), "missing", or "unreadable": the file is there but the system could
  // not read it (EIO, no rights, ...), so nothing is said of its bytes. The component
  // table: "unchanged" (the file is the recorded version), "logged" (the file changed since,
  // and its log holds the recorded version), "unproven" (neither: reason says why) or
  // "unreadable".
  QString status;
  QString recorded;  // the SHA-256 the report recorded
  QString now;       // the SHA-256 of the file now; empty when it cannot be read
  // Why it is unreadable (the system's reason) or was not read, or why the rows are unproven.
  QString reason;
  // The component table: whose log proved the version (the log of a "logged" one, or the
  // chain up to the report's anchor of an "unchanged" one): "installed", the installed
  // table's, which only its service writes, or "user", the log of a table its users write
  // themselves (their own record); empty when no log proved it.
  QString log;
};

struct VerifiedLine {
  QString name;
  QString recorded;    // as the report has it (its data, or the figure shown on its page)
  QString recomputed;  // as the calculation gives it now; empty when it gives no such line
  bool match = false;
};

struct Verification {
  bool isReport = false;  // false: the file is no Mirelka report, or cannot be read
  bool unreadable = false;  // the report itself could not be read (problem says why)
  QString problem;        // why, for the operator
  std::vector<VerifiedFile> files;
  // The component table version the report recorded; the recorded rows are proved against it
  // (a row recorded with another K than the version's is a line that does not match).
  VerifiedFile componentTable;
  std::vector<VerifiedLine> lines;
  bool verified = false;  // every file unchanged, the table's rows proved and every line matching
  // A recorded file could not be read: the calculation was not repeated, no line compared.
  bool filesUnreadable = false;
  // A recorded file was "changed" without being read (no regular file, a file of the
  // kernel's, or not of the recorded size): the calculation was not repeated either.
  bool filesNotRead = false;
  // What the report's calculation warns of (CalcWarnings.h): computed again from the recorded
  // inputs and settings, or, when the calculation could not be repeated, as the report
  // records them. They do not change the verdict by themselves: warnings computed again
  // that differ from the recorded ones are a line that does not match.
  std::vector<CalcWarning> warnings;
  // What the report shows that nothing proves, one line each: the operator's settings of
  // the component rows (label and percent; and the group in a report of the window).
  std::vector<QString> notChecked;

  // The verdict on the whole document: "identical" (the report is, byte for byte, the
  // document made again from its recorded inputs and facts: the page, the ODT's entries in
  // order, or the report data), "differs" (documentPlace names the first place), "version"
  // (made by another version of the program, which this one cannot make again byte for byte:
  // documentPlace says which; the figures are compared all the same), "form-missing" (the
  // style sheet or template it records is neither the program's nor registered), or "not
  // remade" (the files could not be read, so nothing was made again).
  QString document;
  QString documentPlace;
  QString form;  // the recorded form's SHA-256
  // Out of memory, or the form missing: no verdict can be given (exit status 2).
  bool cannotVerify = false;
};

// The most chromatograms a report may name (and calc may take): a report naming more is
// refused.
inline constexpr size_t kMaxReportChromatograms = 10000;

// Verifies an HTML report, an ODT report or a report data document: it is verified when, and
// only when, it is the document Mirelka makes from its recorded inputs (every file unchanged,
// the component rows those of the recorded table version) and recorded facts, byte for byte
// (an ODT entry for entry). Each is also compared, piece by piece, with the same report made
// again, which names the figures that differ. A report that is no regular file, is larger than 64 MiB,
// whose XML declares a DTD or an entity, or whose package holds duplicate or unsafe entry
// names, or that names more than kMaxReportChromatograms chromatograms, is refused
// (unreadable, problem says why).
Verification verifyReport(const QString& reportPath);

}  // namespace mirelka
