#include "calc/CResultTable.h"

#include "components/ComponentTable.h"
#include "platform/SettingsStore.h"

namespace mirelka {

void CResultTable::Build(const QString& sourcePath) {
  ComponentTable table;
  table.setSourcePath(sourcePath);
  const bool read = table.Load();
  BuildFrom(table, read);
  tableUnread = !read;
}

void CResultTable::BuildFrom(const ComponentTable& table, bool readFromFile) {
  sourcePath = readFromFile ? table.filePath() : QString();
  tableUnread = false;
  // The bytes the records came from, hashed as they were read under the table's lock.
  source = readFromFile ? table.fingerprint : FileFingerprint{};
  sourceLogAnchor = readFromFile ? table.logAnchor : QString();
  rows.clear();
  rows.reserve(table.records.size());
  for (const ComponentRecord& record : table.records) {
    CResultRow row;
    row.id = record.id;
    row.name = record.name;
    row.coef = record.coef;
    row.group = record.group;
    rows.push_back(std::move(row));
  }
}

void CResultTable::LoadParams(const SettingsStore& store) {
  for (int i = 0; i < count(); ++i) {
    CResultRow& row = rows[static_cast<std::size_t>(i)];
    row.label = store.paramLabel(i, row.name);
    if (auto percent = store.paramPercent(i)) row.percent = *percent;
    row.group = store.paramGroup(i, row.group);
  }
}

void CResultTable::SaveParams(SettingsStore& store) const {
  for (int i = 0; i < count(); ++i) {
    const CResultRow& row = rows[static_cast<std::size_t>(i)];
    store.setParamLabel(i, row.label);
    store.setParamPercent(i, row.percent);
    store.setParamGroup(i, row.group);
  }
}

}  // namespace mirelka
