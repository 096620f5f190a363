/*
 * Decodes a compound file held in memory and answers questions about its sector chains, streams
 * and directory tree. The constructor parses in a fixed order, since the header gives the place of
 * the FAT, and the FAT is needed to follow the mini FAT and the directory. If a check fails on the
 * way, it returns early and valid() stays false. Later calls read the tables it filled:
 * streamChain picks a table and follows it with walk, and streamBytes turns the resulting sector
 * numbers into file positions. An entry's number is its position in entries_, with the root at 0.
 */
#include "CfbLayout.h"

#include <algorithm>
#include <set>

namespace mirelka::test {

namespace {
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr std::uint32_t kNoStream = 0xFFFFFFFFu;
constexpr std::uint64_t kHeaderSize = 512;
constexpr std::uint64_t kEntrySize = 128;
}  // namespace

CfbLayout::CfbLayout(QByteArray file) : file_(std::move(file)) {
  if (file_.size() < static_cast<qsizetype>(kHeaderSize) || !file_.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
    return;
  // Little-endian. The inner cast to an unsigned byte keeps a byte of 0x80 or more from being
  // sign-extended over the other half.
  auto u16 = [&](int at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(file_[at]) |
                                      static_cast<std::uint8_t>(file_[at + 1]) << 8);
  };
  majorVersion = u16(26);
  sectorShift = u16(30);
  miniSectorShift = u16(32);
  directorySectorsField = u32(40);
  fatSectors = u32(44);
  firstDirectorySector = u32(48);
  miniStreamCutoff = u32(56);
  firstMiniFatSector = u32(60);
  miniFatSectors = u32(64);
  firstDifatSector = u32(68);
  difatSectors = u32(72);
  if (sectorShift != 9 && sectorShift != 12) return;
  const std::uint64_t S = sectorSize();
  const std::uint64_t perSector = S / 4;

  // FAT sectors: 109 in the header, the rest in the DIFAT chain.
  std::vector<std::uint32_t> fatSectorList;
  // The header's list starts at byte 76, and 109 numbers of 4 bytes fill it exactly to byte 512.
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(fatSectors, 109); ++i) fatSectorList.push_back(u32(76 + 4 * i));
  std::uint32_t difat = firstDifatSector;
  // A DIFAT sector holds FAT sector numbers in all but its last 4 bytes, which name the next DIFAT
  // sector: 127 numbers and a link at byte 508 for 512-byte sectors.
  for (std::uint32_t j = 0; j < difatSectors && fatSectorList.size() < fatSectors; ++j) {
    if (sectorOffset(difat) + S > static_cast<std::uint64_t>(file_.size())) return;
    for (std::uint64_t k = 0; k + 1 < perSector && fatSectorList.size() < fatSectors; ++k)
      fatSectorList.push_back(u32(sectorOffset(difat) + 4 * k));
    difat = u32(sectorOffset(difat) + S - 4);
  }
  if (fatSectorList.size() != fatSectors) return;
  for (const std::uint32_t s : fatSectorList) {
    if (sectorOffset(s) + S > static_cast<std::uint64_t>(file_.size())) return;
    for (std::uint64_t k = 0; k < perSector; ++k) fat_.push_back(u32(sectorOffset(s) + 4 * k));
  }

  // Rounds down, so a partial last sector is not counted: the loops below read sectors whole.
  const std::uint64_t sectorsInFile = (static_cast<std::uint64_t>(file_.size()) - std::max(kHeaderSize, S)) / S;
  const Chain miniFatChain = walk(fat_, firstMiniFatSector, sectorsInFile);
  for (const std::uint32_t s : miniFatChain.sectors)
    for (std::uint64_t k = 0; k < perSector; ++k) miniFat_.push_back(u32(sectorOffset(s) + 4 * k));

  for (const std::uint32_t s : directoryChain().sectors)
    for (std::uint64_t at = sectorOffset(s); at < sectorOffset(s) + S; at += kEntrySize) {
      Entry e;
      // The length counts the two-byte terminator, which the loop leaves out: "Time" is stored as
      // 10 bytes and read at i = 0, 2, 4, 6. The cap of 64 keeps a damaged length inside the name
      // field.
      const int nameBytes = std::min<int>(u16(static_cast<int>(at + 64)), 64);
      for (int i = 0; i + 2 < nameBytes; i += 2) e.name.append(QChar(u16(static_cast<int>(at) + i)));
      e.type = static_cast<std::uint8_t>(file_[static_cast<qsizetype>(at + 66)]);
      e.color = static_cast<std::uint8_t>(file_[static_cast<qsizetype>(at + 67)]);
      e.left = u32(at + 68);
      e.right = u32(at + 72);
      e.child = u32(at + 76);
      e.start = u32(at + 116);
      e.size = u32(at + 120) | static_cast<std::uint64_t>(u32(at + 124)) << 32;
      entries_.push_back(e);
    }
  // A valid object thus has an entry 0, which streamChain and streamBytes look up for small
  // streams.
  valid_ = !entries_.empty();
}

std::uint32_t CfbLayout::u32(std::uint64_t at) const {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(file_[static_cast<qsizetype>(at + i)]);
  return v;
}

// Sector 0 follows the header, which takes up a whole sector. Sector 3 of 512 bytes starts at 512
// + 3 * 512 = 2048.
std::uint64_t CfbLayout::sectorOffset(std::uint32_t sector) const {
  return std::max(kHeaderSize, sectorSize()) + static_cast<std::uint64_t>(sector) * sectorSize();
}

std::optional<std::uint32_t> CfbLayout::find(const QString& name) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].type != 0 && entries_[i].name == name) return static_cast<std::uint32_t>(i);
  return std::nullopt;
}

CfbLayout::Chain CfbLayout::walk(const std::vector<std::uint32_t>& table, std::uint32_t start,
                                       std::uint64_t limit) const {
  Chain chain;
  std::set<std::uint32_t> seen;
  for (std::uint32_t s = start; s != kEndOfChain; s = table[s]) {
    // Tested before the table's size, so a number beyond both reports PastEnd. Both tests must
    // come before table[s] is read.
    if (s >= limit) {
      chain.end = ChainEnd::PastEnd;
      return chain;
    }
    if (s >= table.size()) {
      chain.end = ChainEnd::OutsideTable;
      return chain;
    }
    if (!seen.insert(s).second) {
      chain.end = ChainEnd::Loop;
      return chain;
    }
    chain.sectors.push_back(s);
  }
  return chain;
}

CfbLayout::Chain CfbLayout::directoryChain() const {
  const std::uint64_t sectorsInFile =
      (static_cast<std::uint64_t>(file_.size()) - std::max(kHeaderSize, sectorSize())) / sectorSize();
  return walk(fat_, firstDirectorySector, sectorsInFile);
}

CfbLayout::Chain CfbLayout::streamChain(std::uint32_t entry) const {
  const Entry& e = entries_.at(entry);
  if (e.size < miniStreamCutoff) {
    // Whole mini sectors in the mini stream, whose size the root entry holds: 128 bytes allow
    // numbers 0 and 1.
    const std::uint64_t miniSectorsInStream = entries_.at(0).size >> miniSectorShift;
    return walk(miniFat_, e.start, miniSectorsInStream);
  }
  // Sectors that begin inside the file, a last partial one included.
  const std::uint64_t S = sectorSize();
  const std::uint64_t sectorsInFile =
      (static_cast<std::uint64_t>(file_.size()) - std::max(kHeaderSize, S) + S - 1) / S;
  return walk(fat_, e.start, sectorsInFile);
}

QByteArray CfbLayout::streamBytes(std::uint32_t entry) const {
  const Entry& e = entries_.at(entry);
  const std::uint64_t S = sectorSize();
  const bool mini = e.size < miniStreamCutoff;
  const std::uint64_t unit = mini ? (std::uint64_t{1} << miniSectorShift) : S;
  std::vector<std::uint32_t> container;
  if (mini) container = walk(fat_, entries_.at(0).start, UINT64_MAX).sectors;
  QByteArray out;
  for (const std::uint32_t s : streamChain(entry).sectors) {
    std::uint64_t at = 0;
    if (mini) {
      // Mini sector 9 with 512-byte sectors is byte 576 of the mini stream, so byte 64 of
      // container[1].
      const std::uint64_t inContainer = static_cast<std::uint64_t>(s) * unit;
      if (inContainer / S >= container.size()) break;
      at = sectorOffset(container[inContainer / S]) + inContainer % S;
    } else {
      at = sectorOffset(s);
    }
    const std::uint64_t wanted = std::min<std::uint64_t>(unit, e.size - static_cast<std::uint64_t>(out.size()));
    const std::uint64_t there =
        at >= static_cast<std::uint64_t>(file_.size()) ? 0 : std::min<std::uint64_t>(wanted, static_cast<std::uint64_t>(file_.size()) - at);
    out.append(file_.mid(static_cast<qsizetype>(at), static_cast<qsizetype>(there)));
    // Stopping at the first shortfall keeps the result a prefix of the stream; stopping at full
    // size keeps the subtraction above from wrapping.
    if (there < wanted || static_cast<std::uint64_t>(out.size()) == e.size) break;
  }
  return out;
}

bool CfbLayout::treeRevisitsAnEntry() const {
  std::set<std::uint32_t> seen;
  std::vector<std::uint32_t> pending = {0};
  while (!pending.empty()) {
    const std::uint32_t id = pending.back();
    pending.pop_back();
    // A link outside the directory is skipped, not counted as a revisit.
    if (id == kNoStream || id >= entries_.size()) continue;
    if (!seen.insert(id).second) return true;
    pending.push_back(entries_[id].left);
    pending.push_back(entries_[id].right);
    pending.push_back(entries_[id].child);
  }
  return false;
}

const char* toString(CfbLayout::ChainEnd end) {
  switch (end) {
    case CfbLayout::ChainEnd::EndOfChain: return "EndOfChain";
    case CfbLayout::ChainEnd::Loop: return "Loop";
    case CfbLayout::ChainEnd::PastEnd: return "PastEnd";
    case CfbLayout::ChainEnd::OutsideTable: return "OutsideTable";
  }
  return "?";
}

}  // namespace mirelka::test
