#include "components/CsvTable.h"

#include "components/TableFile.h"

#include "platform/CodePage.h"
#include "platform/NumericConventions.h"


#include <climits>

namespace mirelka {

bool CCsvTable::Load(const QString& path, qint64 start) {
  rows.clear();
  lineBytes.clear();
  truncatedCells = 0;
  loadError.clear();
  if (path.isEmpty()) {
    loadError = QStringLiteral("Не задан путь к файлу.");
    return false;
  }
  TableFile file;
  QByteArray bytes;
  if (!file.open(path) || !file.readAll(bytes)) {
    loadError = file.error();
    return false;
  }
  if (start < 0) return false;
  Parse(bytes, start, INT_MAX, [this](Row&& cells, const LineInfo& line) {
    rows.push_back(std::move(cells));
    lineBytes.push_back(line.bytes);
    truncatedCells += line.cutCells;
  });
  return true;
}

void CCsvTable::Parse(const QByteArray& bytes, qint64 start, int keepCells, const RowHandler& handler) {
  if (start < 0 || bytes.size() - start <= 0) return;  // an empty file gives no rows

  // Cyrillic text is converted under all-Russian conventions; the numeric convention is
  // English again at the end.
  setAllCategoriesRussian();

  Row line;
  LineInfo info;
  QByteArray cell;
  bool cellCut = false;
  auto addByte = [&](char b) {
    if (cell.size() < kMaxCellBytes) {
      cell.append(b);
    } else if (!cellCut) {
      cellCut = true;
      ++info.cutCells;
    }
  };
  auto endCell = [&] {
    if (static_cast<qint64>(line.size()) < keepCells) line.push_back(fromAnsi(cell));
    ++info.cells;
    cell.clear();
    cellCut = false;
  };
  auto endLine = [&] {
    endCell();
    handler(std::move(line), info);
    line.clear();
    info = LineInfo{};
  };

  bool pendingCr = false;  // a byte 13 waiting for the byte after it
  for (qsizetype i = static_cast<qsizetype>(start); i < bytes.size(); ++i) {
    const char b = bytes[i];
    ++info.bytes;
    if (pendingCr) {
      pendingCr = false;
      if (b == '\n') {
        info.terminated = true;
        endLine();
        continue;
      }
      addByte('\r');
      // The byte after a lone CR is handled as an ordinary byte or separator, never as
      // the start of another CR LF.
      if (b == ';') endCell();
      else addByte(b);
      continue;
    }
    if (b == '\r') pendingCr = true;
    else if (b == ';') endCell();
    else addByte(b);
  }
  // A last line without CR LF (as an editor often leaves it) is a line like any other.
  if (info.bytes > 0) {
    if (pendingCr) addByte('\r');
    endLine();
  }
  setNumericConvention(NumericConvention::English);
}

CCsvTable::SaveResult CCsvTable::Encode(QByteArray& body) const {
  // Lines are named as the file counts them (the header is line 1).
  body.clear();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto lineNo = static_cast<qulonglong>(r + 2);
    QByteArray line;
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const QString& text = rows[r][c];
      // A lone CR or LF reads back as it is; ";" and CR LF would split the cell or the line,
      // and a CR at the very end of a line would join it to the next.
      const bool last = c + 1 == rows[r].size();
      if (text.contains(u';') || text.contains(QStringLiteral("\r\n")) || (last && text.endsWith(u'\r')))
        return {false, QStringLiteral("Строка %1: значение «%2» содержит «;» или перевод строки.").arg(lineNo).arg(text)};
      bool exact = true;
      const QByteArray bytes = toAnsi(text, &exact);
      if (!exact)
        return {false, QStringLiteral("Строка %1: значение «%2» нельзя записать в кодировке %3.")
                           .arg(lineNo)
                           .arg(text, QString::fromLatin1(ansiCodePage()))};
      if (bytes.size() > kMaxCellBytes)
        return {false, QStringLiteral("Строка %1: значение длиннее %2 байт.").arg(lineNo).arg(kMaxCellBytes)};
      if (c > 0) line.append(';');
      line.append(bytes);
    }
    line.append("\r\n");
    if (line.size() > kMaxLineBytes)
      return {false, QStringLiteral("Строка %1 длиннее %2 байт.").arg(lineNo).arg(kMaxLineBytes)};
    body.append(line);
  }

  return {true, {}};
}

int CCsvTable::RowLength(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return -1;
  int length = 1;
  for (const QString& cell : rows[static_cast<std::size_t>(row)]) length += static_cast<int>(cell.size()) + 1;
  return length;
}

}  // namespace mirelka
