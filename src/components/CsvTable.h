#pragma once

#include <QString>

#include <functional>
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

  // What the file held on one line beyond the cells kept of it.
  struct LineInfo {
    qint64 bytes = 0;  // the line's bytes, CR LF included (none for a last line without it)
    qint64 cells = 0;  // the cells on the line, kept or not
    int cutCells = 0;  // cells cut at kMaxCellBytes
    bool terminated = false;  // the line ended with CR LF
  };
  using RowHandler = std::function<void(Row&& cells, const LineInfo& line)>;

  // Reads the file from byte offset `start`, replacing the rows. Fails (false, no rows)
  // when the path is empty or the file cannot be opened for both reading and writing (a
  // file without any write permission counts as read-only, whoever runs the program).
  // A last line without CR LF is a line like any other.
  bool Load(const QString& path, qint64 start);
  // The same, handing each line to `handler` as it is read instead of keeping the rows;
  // at most `keepCells` cells of a line are kept (the others are only counted), so a
  // line of a million separators takes no more memory than a short one.
  bool Load(const QString& path, qint64 start, int keepCells, const RowHandler& handler);

  struct SaveResult {
    bool ok = false;
    QString error;  // why the save was refused or failed; empty on success
  };
  // Writes the rows after the first `start` bytes of the existing file, which stay as they
  // are, and ends the file after the last written line. The file is never created and
  // never replaced: it is written in place, so it keeps its owner, group, permissions,
  // access lists and hard links. Every check (a cell with ";" or CR LF, a last cell
  // ending in CR, text the code page cannot hold, a cell or line too long) runs before
  // the file is touched; should writing fail part-way (a full disk), the original bytes
  // are put back.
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
