#pragma once

#include <QString>

#include <vector>

namespace mirelka {

// A semicolon-separated text file of the component table: rows of cells in file order.
// Lines end with CR LF, cells are separated by ";", there is no quoting; text is 8-bit in
// the ANSI code page.
class CCsvTable {
 public:
  // At most this many bytes fit in one cell; the rest of a longer cell is cut off (and
  // counted in truncatedCells).
  static constexpr int kMaxCellBytes = 198;
  // At most this many bytes (CR LF included) are written per line.
  static constexpr int kMaxLineBytes = 9999;

  using Row = std::vector<QString>;

  // Reads the file from byte offset `start`, replacing the rows. Fails (false, no rows)
  // when the path is empty or the file cannot be opened for both reading and writing (a
  // file without any write permission counts as read-only, whoever runs the program).
  bool Load(const QString& path, qint64 start);

  struct SaveResult {
    bool ok = false;
    QString error;  // why the save was refused or failed; empty on success
  };
  // Writes the rows after the first `start` bytes of the existing file, which stay as they
  // are, and ends the file after the last written line. The file is never created. Every
  // check runs before the file is touched, and the new content replaces the old one at
  // once: a refused or failed save leaves the file as it was.
  SaveResult Save(const QString& path, qint64 start) const;

  // The byte length of a row with its separators and CR LF for single-byte text: the sum
  // over its cells of (length + 1), plus 1; −1 for a row that does not exist.
  int RowLength(int row) const;

  std::vector<Row> rows;
  // The byte length of each row's line in the file, CR LF included (last Load).
  std::vector<qint64> lineBytes;
  // Cells cut at kMaxCellBytes by the last Load.
  int truncatedCells = 0;
};

}  // namespace mirelka
