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

  // Reads the file from byte offset `start`, replacing the rows: opened with read rights
  // only, under a shared lock, as TableFile reads it. Fails (false, no rows, the reason in
  // loadError) when the path is empty or the file cannot be read. A last line without
  // CR LF is a line like any other.
  bool Load(const QString& path, qint64 start);
  // Splits bytes into lines and cells from byte offset `start`, handing each line to
  // `handler` as it is read instead of keeping the rows; at most `keepCells` cells of a
  // line are kept (the others are only counted), so a line of a million separators takes
  // no more memory than a short one.
  static void Parse(const QByteArray& bytes, qint64 start, int keepCells, const RowHandler& handler);

  struct SaveResult {
    bool ok = false;
    QString error;  // why the rows cannot be written; empty when they can
  };
  // The rows as the file holds them, each ended by CR LF, in the ANSI code page. Every
  // check runs here, before any file is touched: a cell with ";" or CR LF, a last cell
  // ending in CR, text the code page cannot hold, a cell or line too long.
  SaveResult Encode(QByteArray& body) const;

  // The byte length of a row with its separators and CR LF for single-byte text: the sum
  // over its cells of (length + 1), plus 1; −1 for a row that does not exist.
  int RowLength(int row) const;

  std::vector<Row> rows;
  // The byte length of each row's line in the file, CR LF included (last Load).
  std::vector<qint64> lineBytes;
  // Cells cut at kMaxCellBytes by the last Load.
  int truncatedCells = 0;
  // Why the last Load failed; empty after a successful one.
  QString loadError;
};

}  // namespace mirelka
