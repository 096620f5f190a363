#include "components/CsvTable.h"

#include "platform/CodePage.h"
#include "platform/NumericConventions.h"

#include <QFile>
#include <QFileInfo>

#include <climits>

namespace mirelka {

namespace {

constexpr QFileDevice::Permissions kAnyWrite =
    QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;

// Opens an existing file for reading and writing. A file without any write permission is
// read-only for everyone, the administrator included, as a read-only file is on the
// systems that write these tables. Only a regular file is a table: a folder, a pipe or a
// device is refused before it is opened (reading a pipe would wait for ever).
bool openReadWrite(QFile& file) {
  if (!QFileInfo(file).isFile()) return false;
  if ((file.permissions() & kAnyWrite) == 0) return false;
  return file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly);
}

}  // namespace

bool CCsvTable::Load(const QString& path, qint64 start) {
  rows.clear();
  lineBytes.clear();
  truncatedCells = 0;
  return Load(path, start, INT_MAX, [this](Row&& cells, const LineInfo& line) {
    rows.push_back(std::move(cells));
    lineBytes.push_back(line.bytes);
    truncatedCells += line.cutCells;
  });
}

bool CCsvTable::Load(const QString& path, qint64 start, int keepCells, const RowHandler& handler) {
  if (path.isEmpty()) return false;
  QFile file(path);
  if (!openReadWrite(file)) return false;
  if (start < 0 || !file.seek(start)) return false;
  if (file.size() - start <= 0) return true;  // an empty file gives no rows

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

  QByteArray chunk;
  bool pendingCr = false;  // a byte 13 waiting for the byte after it
  while (!(chunk = file.read(64 * 1024)).isEmpty()) {
    for (char b : chunk) {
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
  }
  // A last line without CR LF (as an editor often leaves it) is a line like any other.
  if (info.bytes > 0) {
    if (pendingCr) addByte('\r');
    endLine();
  }
  setNumericConvention(NumericConvention::English);
  return true;
}

CCsvTable::SaveResult CCsvTable::Save(const QString& path, qint64 start) const {
  if (path.isEmpty()) return {false, QStringLiteral("Не задан путь к файлу.")};
  if (start < 0) return {false, QStringLiteral("В файле нет строки заголовка.")};

  // Everything is converted and checked before the file is touched. Lines are named as
  // the file counts them (the header is line 1).
  QByteArray body;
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

  QFile file(path);
  if (!openReadWrite(file))
    return {false, file.exists() ? QStringLiteral("Файл открыт только для чтения.") : QStringLiteral("Файл не найден.")};
  const QByteArray original = file.readAll();
  if (original.size() < start) return {false, QStringLiteral("Файл изменился: строка заголовка короче прежней.")};
  // The first `start` bytes must still be exactly the first line: a header another program
  // lengthened or shortened since the table was read would take a record into it, or
  // leave part of it behind.
  if (start > 0 && (!original.left(start).endsWith("\r\n") || original.left(start - 2).contains("\r\n")))
    return {false, QStringLiteral("Файл изменился: строка заголовка не та, что была прочитана.")};
  if (original.mid(start) == body) return {true, {}};  // nothing to change
  file.close();

  // Written in place, unbuffered, so that a failure shows at the write that meets it.
  if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered))
    return {false, file.errorString()};
  const auto writeTail = [&file, start](const QByteArray& tail) {
    return file.seek(start) && file.write(tail) == tail.size() && file.resize(start + tail.size()) && file.flush();
  };
  if (writeTail(body)) return {true, {}};
  const QString error = file.errorString();
  if (writeTail(original.mid(start)))
    return {false, error + QStringLiteral("\r\nФайл восстановлен в прежнем виде.")};
  return {false, error + QStringLiteral("\r\nПрежнее содержимое файла восстановить не удалось.")};
}

int CCsvTable::RowLength(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return -1;
  int length = 1;
  for (const QString& cell : rows[static_cast<std::size_t>(row)]) length += static_cast<int>(cell.size()) + 1;
  return length;
}

}  // namespace mirelka
