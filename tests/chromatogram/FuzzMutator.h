#pragma once

// Pseudo-random mutations of byte strings for the fuzz corpora the ordinary test run
// replays: bit flips, interesting values, cuts, insertions and splices.

#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>

namespace mirelka::test {

// Deterministic everywhere: only the raw output of mt19937, which the standard fixes.
class Mutator {
 public:
  explicit Mutator(std::uint32_t seed) : rng_(seed) {}

  std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : static_cast<std::uint32_t>(rng_() % n); }

  QByteArray mutate(QByteArray bytes, const QByteArray& other) {
    const int edits = 1 + static_cast<int>(below(4));
    for (int e = 0; e < edits; ++e) {
      const auto size = static_cast<std::uint32_t>(bytes.size());
      const std::uint32_t at = below(size == 0 ? 1 : size);
      switch (below(8)) {
        case 0:  // flip a bit
          if (size) bytes[at] = static_cast<char>(bytes[at] ^ (1 << below(8)));
          break;
        case 1:  // an interesting byte
          if (size) bytes[at] = static_cast<char>(kBytes[below(std::size(kBytes))]);
          break;
        case 2:  // an interesting 32-bit value
          overwrite(bytes, at, kWords[below(std::size(kWords))]);
          break;
        case 3:  // an interesting double
          overwrite(bytes, at, kDoubles[below(std::size(kDoubles))]);
          break;
        case 4:  // cut the stream
          bytes.truncate(at);
          break;
        case 5:  // insert or remove a few bytes
          if (below(2)) bytes.insert(at, QByteArray(1 + below(8), static_cast<char>(rng_())));
          else bytes.remove(at, 1 + below(8));
          break;
        case 6:  // splice in a piece of another stream
          if (!other.isEmpty()) {
            const std::uint32_t from = below(static_cast<std::uint32_t>(other.size()));
            bytes = bytes.left(at) + other.mid(from, 1 + below(64)) + bytes.mid(at);
          }
          break;
        default:  // random bytes
          for (std::uint32_t k = 0; k < 1 + below(4) && at + k < size; ++k)
            bytes[at + k] = static_cast<char>(rng_());
          break;
      }
    }
    return bytes;
  }

 private:
  template <typename T>
  void overwrite(QByteArray& bytes, std::uint32_t at, T value) {
    if (bytes.size() < static_cast<qsizetype>(sizeof(T)) || at > bytes.size() - sizeof(T)) return;
    std::memcpy(bytes.data() + at, &value, sizeof(T));
  }

  static constexpr std::uint8_t kBytes[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
  static constexpr std::uint32_t kWords[] = {0,          1,          0xFF,       0xFFFE,     0xFFFF,
                                             0x7FFFFFFF, 0x80000000, 0x8000000A, 0xFFFFFFFF, 0xFFFFFFFE,
                                             5,          4,          3,          0x125FFE11, 0xE04561CC};
  static constexpr double kDoubles[] = {std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(),
                                        1e300,
                                        -1e300,
                                        4.9e-324,
                                        0.0,
                                        -0.0,
                                        2147483648.0,
                                        -2.5};
  std::mt19937 rng_;
};

}  // namespace mirelka::test
