// An independent writer of compound files (OLE structured storage), version 3 with
// 512-byte sectors or version 4 with 4,096-byte sectors, that can also build damage into
// the files it writes.
//
// File layout, sector numbers from 0 after the header:
//   header | FAT | DIFAT | mini FAT | directory | mini stream | regular streams

#include "stgwrite/StgWrite.h"
#include "stgwrite/StreamNames.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace mirelka::stgwrite {

namespace {

// Works out the whole layout in numbers first, then fills one zeroed image in memory and writes it
// to disk in one go. writeCompoundFile divides the streams between the mini stream and regular
// sectors, sizes the tables, numbers the sectors and links them into chains, while buildTree
// arranges the directory entries. Damage is then put into the finished tables, tree or entry
// values, or cuts the image at the end. The order matters: every region starts where the one
// before it ends, so all sizes must be final before the first sector number is given.
constexpr std::uint32_t kFreeSect = 0xFFFFFFFFu;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr std::uint32_t kFatSect = 0xFFFFFFFDu;
constexpr std::uint32_t kDifSect = 0xFFFFFFFCu;
constexpr std::uint32_t kNoStream = 0xFFFFFFFFu;

constexpr std::uint64_t kHeaderSize = 512;
constexpr std::uint64_t kHeaderDifatEntries = 109;
constexpr std::uint64_t kMiniSectorSize = 64;
constexpr std::uint64_t kMiniStreamCutoff = 4096;
constexpr std::uint64_t kDirEntrySize = 128;
// With at least 512 bytes to a sector, this limit keeps sector numbers below 2^22, so they fit in
// 32 bits and cannot meet the special markers above.
constexpr std::uint64_t kMaxFileSize = 0x7FFFFFFFu;
// Larger than any stream that fits in a file under the limit above, yet still positive when read
// as a signed 32-bit number.
constexpr std::uint32_t kHugeStreamSize = 0x7FFFFFF0u;

constexpr std::uint8_t kTypeStream = 2;
constexpr std::uint8_t kTypeRoot = 5;
constexpr std::uint8_t kRed = 0;
constexpr std::uint8_t kBlack = 1;

// Rounds up: 65 bytes need two 64-byte mini sectors, and 0 bytes need none.
std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// The put functions store the low byte first whatever the host's byte order: 0xFFFE becomes FE FF.
// The image must already reach past the last byte written, as nothing here makes it grow.
void put16(QByteArray& image, std::uint64_t at, std::uint16_t v) {
  for (int i = 0; i < 2; ++i) image[static_cast<qsizetype>(at + i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put32(QByteArray& image, std::uint64_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) image[static_cast<qsizetype>(at + i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put64(QByteArray& image, std::uint64_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) image[static_cast<qsizetype>(at + i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void putBytes(QByteArray& image, std::uint64_t at, const QByteArray& bytes) {
  if (!bytes.isEmpty())
    std::copy(bytes.cbegin(), bytes.cend(), image.begin() + static_cast<qsizetype>(at));
}

// Marks `count` consecutive sectors from `start` as one chain.
void chain(std::vector<std::uint32_t>& table, std::uint32_t start, std::uint64_t count) {
  // Start 5 with count 3 gives 5 to 6, 6 to 7, and 7 the end mark. A count of 0 touches nothing,
  // so an empty stream may pass kEndOfChain as its start.
  for (std::uint64_t k = 0; k < count; ++k)
    table[start + k] = (k + 1 < count) ? static_cast<std::uint32_t>(start + k + 1) : kEndOfChain;
}

// Where a stream's bytes live: in the mini stream or in regular sectors.
struct Placement {
  bool mini = false;
  // Stays at the end mark for an empty stream.
  std::uint32_t start = kEndOfChain;  // first (mini) sector
  std::uint64_t sectors = 0;          // (mini) sectors in the chain
};

// The directory tree of the root storage: entry 0 is the root, stream i is entry i + 1.
struct Tree {
  // Stays kNoStream when there are no streams. The vectors below are indexed by entry number, so
  // slot 0, the root's, is not filled by the tree.
  std::uint32_t top = kNoStream;
  std::vector<std::uint32_t> left, right;
  std::vector<std::uint8_t> color;
};

// A balanced binary search tree over the names in directory order. Every level above the
// deepest is full, so colouring the deepest level red (when it is not the top) gives every
// path from the top the same number of black entries: a valid red-black tree.
Tree buildTree(const std::vector<Stream>& streams) {
  const std::size_t n = streams.size();
  Tree tree;
  tree.left.assign(n + 1, kNoStream);
  tree.right.assign(n + 1, kNoStream);
  tree.color.assign(n + 1, kBlack);
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Only the indexes are sorted. Entry numbers keep following the caller's order of streams, which
  // the directory writing relies on.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return detail::compareStreamNames(streams[a].first, streams[b].first) < 0;
  });
  std::vector<int> depth(n + 1, 0);
  int deepest = 0;
  // The lambda gets itself as an argument so that it can recurse. The bounds are signed because an
  // empty range has hi below lo, down to -1.
  auto build = [&](auto&& self, std::ptrdiff_t lo, std::ptrdiff_t hi, int level) -> std::uint32_t {
    if (lo > hi) return kNoStream;
    // Taking the middle keeps the two halves within one entry of each other, which fills every
    // level above the deepest. Four names put the second on top, the first and third below it, and
    // the fourth alone on level 2, the only red one.
    const std::ptrdiff_t mid = lo + (hi - lo) / 2;
    const auto id = static_cast<std::uint32_t>(order[static_cast<std::size_t>(mid)] + 1);
    depth[id] = level;
    deepest = std::max(deepest, level);
    tree.left[id] = self(self, lo, mid - 1, level + 1);
    tree.right[id] = self(self, mid + 1, hi, level + 1);
    return id;
  };
  tree.top = build(build, 0, static_cast<std::ptrdiff_t>(n) - 1, 0);
  if (deepest > 0)
    for (std::size_t id = 1; id <= n; ++id)
      if (depth[id] == deepest) tree.color[id] = kRed;
  return tree;
}

void writeDirEntry(QByteArray& image, std::uint64_t at, const QString& name, std::uint8_t type, std::uint8_t color,
                   std::uint32_t left, std::uint32_t right, std::uint32_t child, std::uint32_t start,
                   std::uint64_t size) {
  // The name field is 64 bytes, so a name may have at most 31 UTF-16 units before its terminator,
  // which is already zero in the image. "Root Entry" has 10 units and records a length of 22.
  for (qsizetype i = 0; i < name.size(); ++i) put16(image, at + 2 * i, name[i].unicode());
  put16(image, at + 64, static_cast<std::uint16_t>((name.size() + 1) * 2));  // with the terminator
  image[static_cast<qsizetype>(at + 66)] = static_cast<char>(type);
  image[static_cast<qsizetype>(at + 67)] = static_cast<char>(color);
  put32(image, at + 68, left);
  put32(image, at + 72, right);
  put32(image, at + 76, child);
  // CLSID, state bits, creation and modification times stay zero.
  put32(image, at + 116, start);
  put64(image, at + 120, size);
}

}  // namespace

// Returns false before touching the file when the options, the streams or the resulting size are
// refused. After a failed write the partial file is removed.
bool writeCompoundFile(const QString& path, const std::vector<Stream>& streams, const CfbOptions& options) {
  if (options.sectorSize != 512 && options.sectorSize != 4096) return false;
  if (!detail::validStreamSet(streams)) return false;

  const std::uint64_t S = static_cast<std::uint64_t>(options.sectorSize);
  const std::uint64_t perSector = S / 4;  // FAT, mini FAT and DIFAT entries per sector
  // In version 4 the header takes a whole 4,096-byte sector, its rest zero, so sector 0 starts at
  // 4,096 instead of 512.
  const std::uint64_t headerSectorSize = std::max(kHeaderSize, S);
  const Damage damage = options.damage;
  const std::size_t n = streams.size();

  // The damaged stream.
  std::size_t d = 0;
  if (damage != Damage::None) {
    if (n == 0) return false;
    if (!options.damagedStream.isEmpty()) {
      const auto it = std::find_if(streams.begin(), streams.end(),
                                   [&](const Stream& s) { return s.first == options.damagedStream; });
      if (it == streams.end()) return false;
      d = static_cast<std::size_t>(it - streams.begin());
    }
    // These kinds change or cut the stream's own sectors, and an empty stream has none: its start
    // is the end mark, which would index far outside the tables.
    const bool chainDamage =
        damage == Damage::FatLoop || damage == Damage::SectorOutOfRange || damage == Damage::Truncated;
    if (chainDamage && streams[d].second.isEmpty()) return false;
  }

  std::uint64_t streamBytes = 0;
  for (const Stream& s : streams) streamBytes += static_cast<std::uint64_t>(s.second.size());
  if (streamBytes > kMaxFileSize) return false;

  // The mini stream: streams below the cutoff, each on whole 64-byte mini sectors.
  std::vector<Placement> place(n);
  std::uint64_t miniSectors = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto size = static_cast<std::uint64_t>(streams[i].second.size());
    if (size >= kMiniStreamCutoff) continue;
    place[i].mini = true;
    // Streams of 100 and 64 bytes take two mini sectors and one, and so start at mini sectors 0
    // and 2.
    place[i].sectors = ceilDiv(size, kMiniSectorSize);
    if (place[i].sectors > 0) place[i].start = static_cast<std::uint32_t>(miniSectors);
    miniSectors += place[i].sectors;
  }
  const std::uint64_t containerSectors = ceilDiv(miniSectors * kMiniSectorSize, S);
  const bool outOfRange = damage == Damage::SectorOutOfRange;
  // The first mini sector after the mini stream's own sectors.
  const std::uint64_t miniPastEnd = containerSectors * S / kMiniSectorSize;
  std::uint64_t miniFatEntries = miniSectors;
  // Gives the number past the end an entry of its own. With 512-byte sectors, 128 mini sectors
  // fill 16 sectors exactly, the number past the end is 128, and the 129 entries need a second
  // mini FAT sector.
  if (outOfRange && place[d].mini) miniFatEntries = std::max(miniFatEntries, miniPastEnd + 1);
  const std::uint64_t miniFatSectors = ceilDiv(miniFatEntries, perSector);
  // The root entry is counted too: four streams make five entries, which take two 512-byte
  // sectors.
  const std::uint64_t dirSectors = ceilDiv((n + 1) * kDirEntrySize, S);

  std::uint64_t dataSectors = miniFatSectors + dirSectors + containerSectors;
  for (std::size_t i = 0; i < n; ++i)
    if (!place[i].mini) {
      place[i].sectors = ceilDiv(static_cast<std::uint64_t>(streams[i].second.size()), S);
      dataSectors += place[i].sectors;
    }

  // The FAT covers every sector, its own and the DIFAT's included (and, for a chain that
  // names the first sector past the end of the file, that sector's entry as well).
  const std::uint64_t spareEntries = (outOfRange && !place[d].mini) ? 1 : 0;
  // The FAT must also cover itself, so its size is raised until it fits. With 128 entries per
  // sector, one FAT sector is enough for 127 data sectors; 128 of them need a second.
  std::uint64_t fatSectors = 1;
  std::uint64_t difatSectors = 0;
  for (;;) {
    // The last entry of a DIFAT sector links to the next one, which leaves perSector - 1 for FAT
    // sectors.
    difatSectors =
        fatSectors > kHeaderDifatEntries ? ceilDiv(fatSectors - kHeaderDifatEntries, perSector - 1) : 0;
    if (fatSectors * perSector >= fatSectors + difatSectors + dataSectors + spareEntries) break;
    ++fatSectors;
  }
  const std::uint64_t totalSectors = fatSectors + difatSectors + dataSectors;
  const std::uint64_t fileSize = headerSectorSize + totalSectors * S;
  if (fileSize > kMaxFileSize) return false;

  // Sector numbers.
  const auto difatStart = static_cast<std::uint32_t>(fatSectors);
  const auto miniFatStart = static_cast<std::uint32_t>(difatStart + difatSectors);
  const auto dirStart = static_cast<std::uint32_t>(miniFatStart + miniFatSectors);
  const auto containerStart = static_cast<std::uint32_t>(dirStart + dirSectors);
  std::uint64_t next = containerStart + containerSectors;
  for (std::size_t i = 0; i < n; ++i)
    if (!place[i].mini && place[i].sectors > 0) {
      place[i].start = static_cast<std::uint32_t>(next);
      next += place[i].sectors;
    }

  // Allocation tables.
  std::vector<std::uint32_t> fat(fatSectors * perSector, kFreeSect);
  // FAT and DIFAT sectors are marked by their role and not chained; a reader finds them through
  // the header and the DIFAT.
  for (std::uint64_t i = 0; i < fatSectors; ++i) fat[i] = kFatSect;
  for (std::uint64_t i = 0; i < difatSectors; ++i) fat[difatStart + i] = kDifSect;
  chain(fat, miniFatStart, miniFatSectors);
  chain(fat, dirStart, dirSectors);
  chain(fat, containerStart, containerSectors);
  std::vector<std::uint32_t> miniFat(miniFatSectors * perSector, kFreeSect);
  for (std::size_t i = 0; i < n; ++i) chain(place[i].mini ? miniFat : fat, place[i].start, place[i].sectors);

  // Copies for the directory, which damage may change, while `place` keeps the true positions for
  // writing the data.
  std::vector<std::uint32_t> startSector(n);
  std::vector<std::uint64_t> entrySize(n);
  for (std::size_t i = 0; i < n; ++i) {
    startSector[i] = place[i].start;
    entrySize[i] = static_cast<std::uint64_t>(streams[i].second.size());
  }
  Tree tree = buildTree(streams);

  std::uint64_t cut = fileSize;
  switch (damage) {
    case Damage::None:
      break;
    case Damage::FatLoop: {
      std::vector<std::uint32_t>& table = place[d].mini ? miniFat : fat;
      // The first sector names itself as the next, so following the chain never reaches an end
      // mark.
      table[place[d].start] = place[d].start;
      break;
    }
    case Damage::SectorOutOfRange: {
      const auto pastEnd = static_cast<std::uint32_t>(place[d].mini ? miniPastEnd : totalSectors);
      std::vector<std::uint32_t>& table = place[d].mini ? miniFat : fat;
      // A longer chain goes wrong after its first sector; a chain of one sector goes wrong at the
      // start given in the directory.
      if (place[d].sectors >= 2) table[place[d].start] = pastEnd;
      else startSector[d] = pastEnd;
      break;
    }
    case Damage::Truncated: {
      const auto middle = static_cast<std::uint64_t>(streams[d].second.size()) / 2;
      if (place[d].mini) {
        // The mini stream is contiguous, so plain arithmetic finds the middle byte. With 512-byte
        // sectors, a 200-byte stream at mini sector 10 and the mini stream at sector 3, the byte
        // is 740 into it, and the cut falls at 512 + 4 * 512 + 228 = 2788.
        const std::uint64_t inContainer = place[d].start * kMiniSectorSize + middle;
        cut = headerSectorSize + (containerStart + inContainer / S) * S + inContainer % S;
      } else {
        cut = headerSectorSize + (place[d].start + middle / S) * S + middle % S;
      }
      break;
    }
    case Damage::HugeStreamSize:
      entrySize[d] = kHugeStreamSize;
      break;
    case Damage::DirectoryLoop: {
      const auto entry = static_cast<std::uint32_t>(d + 1);
      std::uint32_t leftmost = entry;
      while (tree.left[leftmost] != kNoStream) leftmost = tree.left[leftmost];
      // Closes a ring through the damaged entry: its leftmost descendant points back to it or,
      // when it has no left child, it points to the top of the tree.
      tree.left[leftmost] = (leftmost != entry) ? entry : tree.top;
      break;
    }
  }

  // Zero filling supplies the padding after each stream and every field not written below.
  QByteArray image(static_cast<qsizetype>(fileSize), '\0');
  auto sectorAt = [&](std::uint64_t sector) { return headerSectorSize + sector * S; };

  // Header.
  static constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  for (int i = 0; i < 8; ++i) image[i] = static_cast<char>(kSignature[i]);
  put16(image, 24, 0x003E);                // minor version
  put16(image, 26, S == 512 ? 3 : 4);      // major version
  put16(image, 28, 0xFFFE);                // byte order: little-endian
  put16(image, 30, S == 512 ? 9 : 12);     // sector shift
  put16(image, 32, 6);                     // mini sector shift
  // Version 3 requires zero here; only version 4 records the number of directory sectors.
  put32(image, 40, S == 512 ? 0 : static_cast<std::uint32_t>(dirSectors));
  put32(image, 44, static_cast<std::uint32_t>(fatSectors));
  put32(image, 48, dirStart);
  put32(image, 52, 0);                     // transaction signature
  put32(image, 56, static_cast<std::uint32_t>(kMiniStreamCutoff));
  put32(image, 60, miniFatSectors > 0 ? miniFatStart : kEndOfChain);
  put32(image, 64, static_cast<std::uint32_t>(miniFatSectors));
  put32(image, 68, difatSectors > 0 ? difatStart : kEndOfChain);
  put32(image, 72, static_cast<std::uint32_t>(difatSectors));
  // The FAT occupies the first sectors of the file, so FAT sector i is simply sector i.
  for (std::uint64_t i = 0; i < kHeaderDifatEntries; ++i)
    put32(image, 76 + 4 * i, i < fatSectors ? static_cast<std::uint32_t>(i) : kFreeSect);

  // DIFAT sectors: the FAT sectors after the first 109, then the next DIFAT sector.
  for (std::uint64_t j = 0; j < difatSectors; ++j) {
    const std::uint64_t at = sectorAt(difatStart + j);
    for (std::uint64_t k = 0; k + 1 < perSector; ++k) {
      // With 512-byte sectors, the first DIFAT sector begins with FAT sector 109 and the second
      // with 109 + 127 = 236.
      const std::uint64_t fatSector = kHeaderDifatEntries + j * (perSector - 1) + k;
      put32(image, at + 4 * k, fatSector < fatSectors ? static_cast<std::uint32_t>(fatSector) : kFreeSect);
    }
    put32(image, at + S - 4,
          j + 1 < difatSectors ? static_cast<std::uint32_t>(difatStart + j + 1) : kEndOfChain);
  }

  // Both tables lie in consecutive sectors, so each is written as one run.
  for (std::uint64_t i = 0; i < fat.size(); ++i) put32(image, sectorAt(0) + 4 * i, fat[i]);
  for (std::uint64_t i = 0; i < miniFat.size(); ++i) put32(image, sectorAt(miniFatStart) + 4 * i, miniFat[i]);

  // Directory: the root, the streams, then unused entries.
  const std::uint64_t dirAt = sectorAt(dirStart);
  // The root entry's start and size describe the mini stream, counted in whole mini sectors, and
  // its child is the top of the tree.
  writeDirEntry(image, dirAt, QStringLiteral("Root Entry"), kTypeRoot, kBlack, kNoStream, kNoStream, tree.top,
                miniSectors > 0 ? containerStart : kEndOfChain, miniSectors * kMiniSectorSize);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t id = static_cast<std::uint32_t>(i + 1);
    writeDirEntry(image, dirAt + id * kDirEntrySize, streams[i].first, kTypeStream, tree.color[id],
                  tree.left[id], tree.right[id], kNoStream, startSector[i], entrySize[i]);
  }
  for (std::uint64_t id = n + 1; id < dirSectors * S / kDirEntrySize; ++id) {
    const std::uint64_t at = dirAt + id * kDirEntrySize;
    // A zero link would name entry 0, the root, so unused entries need the explicit mark.
    put32(image, at + 68, kNoStream);
    put32(image, at + 72, kNoStream);
    put32(image, at + 76, kNoStream);
  }

  // Stream data.
  for (std::size_t i = 0; i < n; ++i) {
    if (place[i].sectors == 0) continue;
    const std::uint64_t at = place[i].mini
                                 ? sectorAt(containerStart) + place[i].start * kMiniSectorSize
                                 : sectorAt(place[i].start);
    putBytes(image, at, streams[i].second);
  }

  // Changes nothing unless the damage is a truncation, as the cut is otherwise the full size.
  image.truncate(static_cast<qsizetype>(cut));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // Flushing here brings out an error in the buffered bytes while it can still be reported.
  const bool written = file.write(image) == image.size() && file.flush();
  file.close();
  if (!written) file.remove();
  return written;
}

}  // namespace mirelka::stgwrite
