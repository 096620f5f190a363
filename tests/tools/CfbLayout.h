#pragma once

// A small, forgiving look inside a compound file, for checking the structure the
// independent writer builds (header fields, the directory tree, sector chains) and the
// damage it builds in. It trusts nothing: every chain walk stops at a loop, at a sector
// outside the file or table, and at the end of the file.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace mirelka::test {

class CfbLayout {
 public:
  explicit CfbLayout(QByteArray file);

  bool valid() const { return valid_; }

  // Header fields.
  std::uint16_t majorVersion = 0;
  std::uint16_t sectorShift = 0;
  std::uint16_t miniSectorShift = 0;
  std::uint32_t directorySectorsField = 0;
  std::uint32_t fatSectors = 0;
  std::uint32_t firstDirectorySector = 0;
  std::uint32_t miniStreamCutoff = 0;
  std::uint32_t firstMiniFatSector = 0;
  std::uint32_t miniFatSectors = 0;
  std::uint32_t firstDifatSector = 0;
  std::uint32_t difatSectors = 0;

  struct Entry {
    QString name;
    std::uint8_t type = 0;
    std::uint8_t color = 0;
    std::uint32_t left = 0, right = 0, child = 0, start = 0;
    std::uint64_t size = 0;
  };
  const std::vector<std::uint32_t>& fat() const { return fat_; }
  // Every directory entry in the directory's chain, unused ones included.
  const std::vector<Entry>& entries() const { return entries_; }
  std::optional<std::uint32_t> find(const QString& name) const;

  // PastEnd: a sector past the end of the file (of the mini stream, in the mini FAT).
  enum class ChainEnd { EndOfChain, Loop, PastEnd, OutsideTable };
  struct Chain {
    std::vector<std::uint32_t> sectors;
    ChainEnd end = ChainEnd::EndOfChain;
  };
  // The chain of a stream entry, in the mini FAT (a stream below the cutoff) or the FAT.
  Chain streamChain(std::uint32_t entry) const;
  // The chain of the directory itself, in the FAT.
  Chain directoryChain() const;
  // The stream's bytes that its chain and the file hold, from its start up to the first
  // missing one, at most its size.
  QByteArray streamBytes(std::uint32_t entry) const;
  // True when following child and sibling links from the root reaches an entry twice.
  bool treeRevisitsAnEntry() const;
  std::uint64_t sectorSize() const { return std::uint64_t{1} << sectorShift; }

 private:
  Chain walk(const std::vector<std::uint32_t>& table, std::uint32_t start, std::uint64_t limit) const;
  std::uint64_t sectorOffset(std::uint32_t sector) const;
  std::uint32_t u32(std::uint64_t at) const;

  QByteArray file_;
  bool valid_ = false;
  std::vector<std::uint32_t> fat_, miniFat_;
  std::vector<Entry> entries_;
};

const char* toString(CfbLayout::ChainEnd end);

}  // namespace mirelka::test
