#include "components/CsvTable.h"

#include "platform/CodePage.h"
#include "platform/NumericConventions.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
  if (path.isEmpty()) return false;
  QFile file(path);
  if (!openReadWrite(file)) return false;
  if (start < 0 || !file.seek(start)) return false;
  if (file.size() - start <= 0) return true;  // an empty file gives no rows

  // Cyrillic text is converted under all-Russian conventions; the numeric convention is
  // English again at the end.
  setAllCategoriesRussian();

  Row line;
  QByteArray cell;
  bool cellCut = false;
  int lineCuts = 0;        // cut cells of the line being read
  qint64 lineLength = 0;   // bytes of the line being read
  auto addByte = [&](char b) {
    if (cell.size() < kMaxCellBytes) {
      cell.append(b);
    } else if (!cellCut) {
      cellCut = true;
      ++lineCuts;
    }
  };
  auto endCell = [&] {
    line.push_back(fromAnsi(cell));
    cell.clear();
    cellCut = false;
  };

  QByteArray chunk;
  bool pendingCr = false;  // a byte 13 waiting for the byte after it
  while (!(chunk = file.read(64 * 1024)).isEmpty()) {
    for (char b : chunk) {
      ++lineLength;
      if (pendingCr) {
        pendingCr = false;
        if (b == '\n') {
          endCell();
          rows.push_back(std::move(line));
          line.clear();
          lineBytes.push_back(lineLength);
          lineLength = 0;
          truncatedCells += lineCuts;
          lineCuts = 0;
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
  // A last line without CR LF is dropped together with its cells.
  setNumericConvention(NumericConvention::English);
  return true;
}

CCsvTable::SaveResult CCsvTable::Save(const QString& path, qint64 start) const {
  if (path.isEmpty()) return {false, QStringLiteral("Не задан путь к файлу.")};
  if (start < 0) return {false, QStringLiteral("В файле нет строки заголовка.")};

  // Everything is converted and checked before the file is touched.
  QByteArray body;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    QByteArray line;
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const QString& text = rows[r][c];
      if (text.contains(u';') || text.contains(u'\n') || text.contains(u'\r'))
        return {false, QStringLiteral("Строка %1: значение содержит «;» или перевод строки.").arg(r + 1)};
      const QByteArray bytes = toAnsi(text);
      if (bytes.size() > kMaxCellBytes)
        return {false, QStringLiteral("Строка %1: значение длиннее %2 байт.").arg(r + 1).arg(kMaxCellBytes)};
      if (c > 0) line.append(';');
      line.append(bytes);
    }
    line.append("\r\n");
    if (line.size() > kMaxLineBytes)
      return {false, QStringLiteral("Строка %1 длиннее %2 байт.").arg(r + 1).arg(kMaxLineBytes)};
    body.append(line);
  }

  QByteArray header;
  {
    QFile existing(path);
    if (!openReadWrite(existing))
      return {false, existing.exists() ? QStringLiteral("Файл открыт только для чтения.")
                                       : QStringLiteral("Файл не найден.")};
    if (existing.size() < start) return {false, QStringLiteral("Файл изменился: строка заголовка короче прежней.")};
    header = existing.read(start);
    if (header.size() != start) return {false, existing.errorString()};
  }

  QSaveFile out(path);
  out.setDirectWriteFallback(true);  // a folder where no temporary file can be made
  if (!out.open(QIODevice::WriteOnly)) return {false, out.errorString()};
  if (out.write(header) != header.size() || out.write(body) != body.size()) {
    QString error = out.errorString();
    out.cancelWriting();
    return {false, error};
  }
  if (!out.commit()) return {false, out.errorString()};
  return {true, {}};
}

int CCsvTable::RowLength(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return -1;
  int length = 1;
  for (const QString& cell : rows[static_cast<std::size_t>(row)]) length += static_cast<int>(cell.size()) + 1;
  return length;
}

}  // namespace mirelka
