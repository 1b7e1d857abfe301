#include "tablebase/files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <system_error>

namespace tablebase {

int Material::pieces() const {
  int n = 2;
  for (const auto& side : count)
    for (const uint8_t c : side) n += c;
  return n;
}

bool parseTableName(const std::string& name, Material& material) {
  material = Material{};
  const size_t v = name.find('v');
  if (v == std::string::npos || name.size() < 3) return false;
  const std::string sides[2] = {name.substr(0, v), name.substr(v + 1)};
  for (int side = 0; side < 2; ++side) {
    const std::string& text = sides[side];
    if (text.empty() || text[0] != 'K') return false;
    int last = -1;
    for (size_t i = 1; i < text.size(); ++i) {
      const char* at = std::char_traits<char>::find(Material::letters, Material::types, text[i]);
      if (at == nullptr) return false;
      const int type = int(at - Material::letters);
      if (type < last) return false;  // out of order
      last = type;
      ++material.count[side][type];
    }
  }
  return true;
}

std::vector<std::string> tableNames(int mostPieces) {
  // The order and the choice of the name among a material's spellings are
  // the library's: the side with more pieces first, and of two sides with as
  // many the stronger first.
  std::vector<std::string> names;
  const char* l = Material::letters;
  auto add = [&names](std::string name) { names.push_back(std::move(name)); };
  auto k = [l](std::initializer_list<int> types) {
    std::string s = "K";
    for (int t : types) s += l[t];
    return s;
  };
  if (mostPieces >= 3)
    for (int i = 0; i < 5; i++) add(k({i}) + "vK");
  if (mostPieces >= 4) {
    for (int i = 0; i < 5; i++)
      for (int j = i; j < 5; j++) add(k({i}) + "v" + k({j}));
    for (int i = 0; i < 5; i++)
      for (int j = i; j < 5; j++) add(k({i, j}) + "vK");
  }
  if (mostPieces >= 5) {
    for (int i = 0; i < 5; i++)
      for (int j = i; j < 5; j++)
        for (int m = 0; m < 5; m++) add(k({i, j}) + "v" + k({m}));
    for (int i = 0; i < 5; i++)
      for (int j = i; j < 5; j++)
        for (int m = j; m < 5; m++) add(k({i, j, m}) + "vK");
  }
  if (mostPieces >= 6) {
    for (int i = 0; i < 5; i++)
      for (int j = i; j < 5; j++)
        for (int m = i; m < 5; m++)
          for (int n = (i == m) ? j : m; n < 5; n++) add(k({i, j}) + "v" + k({m, n}));
    for (int i = 0; i < 5; i++)
      for (int j = i; j < 5; j++)
        for (int m = j; m < 5; m++)
          for (int n = 0; n < 5; n++) add(k({i, j, m}) + "v" + k({n}));
    for (int i = 0; i < 5; i++)
      for (int j = i; j < 5; j++)
        for (int m = j; m < 5; m++)
          for (int n = m; n < 5; n++) add(k({i, j, m, n}) + "vK");
  }
  if (mostPieces >= 7) {
    for (int i = 0; i < 5; i++)
      for (int j = i; j < 5; j++)
        for (int m = j; m < 5; m++)
          for (int n = m; n < 5; n++)
            for (int o = n; o < 5; o++) add(k({i, j, m, n, o}) + "vK");
    for (int i = 0; i < 5; i++)
      for (int j = i; j < 5; j++)
        for (int m = j; m < 5; m++)
          for (int n = m; n < 5; n++)
            for (int o = 0; o < 5; o++) add(k({i, j, m, n}) + "v" + k({o}));
    for (int i = 0; i < 5; i++)
      for (int j = i; j < 5; j++)
        for (int m = j; m < 5; m++)
          for (int n = 0; n < 5; n++)
            for (int o = n; o < 5; o++) add(k({i, j, m}) + "v" + k({n, o}));
  }
  return names;
}

namespace {

// One side of `from` becomes the side of `to`: pieces are only ever taken
// off, and a pawn may turn into any other piece.
bool sideCanBecome(const uint8_t* from, const uint8_t* to) {
  const int pawn = Material::types - 1;
  if (to[pawn] > from[pawn]) return false;
  int promotionsNeeded = 0;
  for (int t = 0; t < pawn; ++t)
    if (to[t] > from[t]) promotionsNeeded += to[t] - from[t];
  return promotionsNeeded <= from[pawn] - to[pawn];
}

}  // namespace

bool canReach(const Material& from, const Material& to) {
  return (sideCanBecome(from.count[0], to.count[0]) && sideCanBecome(from.count[1], to.count[1])) ||
         (sideCanBecome(from.count[0], to.count[1]) && sideCanBecome(from.count[1], to.count[0]));
}

std::vector<std::string> splitPathList(const std::string& paths, char separator) {
  std::vector<std::string> folders;
  if (paths.empty() || paths == "<empty>") return folders;
  size_t start = 0;
  while (start <= paths.size()) {
    size_t end = paths.find(separator, start);
    if (end == std::string::npos) end = paths.size();
    if (end > start) folders.push_back(paths.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

const char* tableSuffix(int kind) { return kind == dtzKind ? ".rtbz" : ".rtbw"; }

namespace {

constexpr uint32_t magicOf[2] = {0x5d23e871u, 0xa50c66d7u};  // WDL, DTZ

uint32_t le16At(const uint8_t* b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8; }
uint32_t le32At(const uint8_t* b) { return le16At(b) | le16At(b + 2) << 16; }
uint32_t be32At(const uint8_t* b) { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]; }
uint64_t be64At(const uint8_t* b) { return uint64_t(be32At(b)) << 32 | be32At(b + 4); }

// The bytes of a table file by offset.
class Source {
 public:
  explicit Source(uint64_t size) : size_(size) {}
  virtual ~Source() = default;
  uint64_t size() const { return size_; }
  // The whole file when it is in memory, else nullptr.
  virtual const uint8_t* inMemory() const { return nullptr; }
  // Copies the `count` bytes at `offset`, which lie inside the file, to `into`.
  virtual bool fetch(uint64_t offset, size_t count, uint8_t* into) = 0;

 private:
  uint64_t size_;
};

class MemorySource : public Source {
 public:
  explicit MemorySource(const std::vector<uint8_t>& bytes) : Source(bytes.size()), bytes_(bytes) {}
  const uint8_t* inMemory() const override { return bytes_.data(); }
  bool fetch(uint64_t offset, size_t count, uint8_t* into) override {
    std::copy_n(bytes_.begin() + std::ptrdiff_t(offset), count, into);
    return true;
  }

 private:
  const std::vector<uint8_t>& bytes_;
};

class FileSource : public Source {
 public:
  // A small file is read whole at once (a few reads of the file's parts
  // would cost more).
  static constexpr uint64_t readWhole = uint64_t(1) << 22;

  FileSource(std::ifstream& file, uint64_t size) : Source(size), file_(file) {
    if (size > readWhole) return;
    // Short of memory, the file is read in parts.
    bytes_.reset(new (std::nothrow) uint8_t[size_t(size)]);
    if (bytes_ && !file_.read(reinterpret_cast<char*>(bytes_.get()), std::streamsize(size))) bytes_.reset();
  }
  const uint8_t* inMemory() const override { return bytes_.get(); }
  bool fetch(uint64_t offset, size_t count, uint8_t* into) override {
    if (bytes_) {
      std::copy_n(bytes_.get() + offset, count, into);
      return true;
    }
    file_.clear();
    file_.seekg(std::streamoff(offset));
    return bool(file_.read(reinterpret_cast<char*>(into), std::streamsize(count)));
  }

 private:
  std::ifstream& file_;
  std::unique_ptr<uint8_t[]> bytes_;
};

// A window of a file kept in memory and moved as the reads need it (or the
// file itself when it is all in memory).  The header lies at the start of
// the file; the index and size tables are read through from end to end,
// each by a reader of its own.
class Reader {
 public:
  Reader(Source& source, size_t window) : source_(source), window_(window) {}
  uint64_t size() const { return source_.size(); }

  // The `count` (> 0) bytes at `offset`, valid until the next call; nullptr
  // when they do not lie inside the file or cannot be read.
  const uint8_t* view(uint64_t offset, size_t count) {
    const uint64_t size = source_.size();
    if (count == 0 || offset > size || count > size - offset) return nullptr;
    if (const uint8_t* all = source_.inMemory()) return all + offset;
    if (offset < start_ || offset - start_ + count > length_) {
      const size_t length = size_t(std::min<uint64_t>(std::max(count, window_), size - offset));
      if (length > capacity_) {
        buffer_.reset(new uint8_t[length]);
        capacity_ = length;
      }
      length_ = 0;
      if (!source_.fetch(offset, length, buffer_.get())) return nullptr;
      start_ = offset;
      length_ = length;
    }
    return buffer_.get() + (offset - start_);
  }
  bool read(uint64_t offset, size_t count, uint8_t* into) {
    const uint8_t* b = view(offset, count);
    if (b != nullptr) std::copy_n(b, count, into);
    return b != nullptr;
  }
  bool u8(uint64_t offset, uint32_t& value) {
    const uint8_t* b = view(offset, 1);
    if (b != nullptr) value = b[0];
    return b != nullptr;
  }
  bool le16(uint64_t offset, uint32_t& value) {
    const uint8_t* b = view(offset, 2);
    if (b != nullptr) value = le16At(b);
    return b != nullptr;
  }
  bool le32(uint64_t offset, uint32_t& value) {
    const uint8_t* b = view(offset, 4);
    if (b != nullptr) value = le32At(b);
    return b != nullptr;
  }

 private:
  Source& source_;
  size_t window_;
  uint64_t start_ = 0;
  size_t length_ = 0;
  size_t capacity_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
};

// The library's index arithmetic: binomial coefficients and the numbers of
// placements of the leading pawns, by file (the only encoding of the WDL and
// DTZ tables of pawn endings).
struct IndexSizes {
  uint64_t binomial[7][64];
  uint64_t pawnFactorFile[6][4];

  IndexSizes() {
    static constexpr uint8_t pawnTwist[64] = {
        0,  0,  0,  0,  0,  0,  0,  0,  47, 35, 23, 11, 10, 22, 34, 46, 45, 33, 21, 9,  8,  20,
        32, 44, 43, 31, 19, 7,  6,  18, 30, 42, 41, 29, 17, 5,  4,  16, 28, 40, 39, 27, 15, 3,
        2,  14, 26, 38, 37, 25, 13, 1,  0,  12, 24, 36, 0,  0,  0,  0,  0,  0,  0,  0};
    for (int i = 0; i < 7; i++)
      for (int j = 0; j < 64; j++) {
        uint64_t f = 1, l = 1;
        for (int k = 0; k < i; k++) {
          f *= uint64_t(j - k);
          l *= uint64_t(k + 1);
        }
        binomial[i][j] = f / l;
      }
    for (int i = 0; i < 6; i++) {
      uint64_t s = 0;
      for (int j = 0; j < 24; j++) {
        s += binomial[i][pawnTwist[(1 + (j % 6)) * 8 + (j / 6)]];
        if ((j + 1) % 6 == 0) {
          pawnFactorFile[i][j / 6] = s;
          s = 0;
        }
      }
    }
  }
};

uint64_t subfactor(uint64_t k, uint64_t n) {
  uint64_t f = n, l = 1;
  for (uint64_t i = 1; i < k; i++) {
    f *= n - i;
    l *= i + 1;
  }
  return f / l;
}

// The table's facts that its layout depends on, as the library derives them
// from the material.
struct Layout {
  int num = 0;             // pieces
  bool hasPawns = false;
  bool kkEncoding = false;  // no piece but the kings is alone of its kind and colour
  bool symmetric = false;   // both sides have the same pieces
  int pawns[2] = {0, 0};   // the leading pawns' side first

  explicit Layout(const Material& m) {
    num = m.pieces();
    symmetric = std::equal(m.count[0], m.count[0] + Material::types, m.count[1]);
    const int w = m.pawns(0), b = m.pawns(1);
    hasPawns = w + b > 0;
    if (!hasPawns) {
      int once = 2;  // the kings
      for (const auto& side : m.count)
        for (const uint8_t c : side) once += c == 1;
      kkEncoding = once == 2;
    } else {
      pawns[0] = w;
      pawns[1] = b;
      if (b && (!w || w > b)) std::swap(pawns[0], pawns[1]);
    }
  }
};

// One sub-table's compressed values as its header describes them (the
// library's PairsData), and where its parts lie in the file.
struct Pairs {
  uint32_t flags = 0;
  bool constant = false;    // one value for every position: no index, sizes or blocks
  uint32_t constantValue = 0;  // that value (a WDL table's: its result + 2)
  uint64_t positions = 0;   // the indices the encoding gives
  int blockSize = 0;        // a block is 2^blockSize bytes
  int idxBits = 0;          // an index-table entry for every 2^idxBits positions
  int minLen = 0, maxLen = 0;  // the lengths of the Huffman codes in bits
  uint32_t realBlocks = 0, extraBlocks = 0;
  uint64_t indexTable = 0, sizeTable = 0, data = 0;  // offsets in the file
  std::vector<uint16_t> first;   // by code length: the symbol of the lowest code (the library's offset)
  std::vector<uint64_t> base;    // by code length: the lowest code, as the library computes it
  std::vector<uint8_t> lengths;  // by symbol: the values it stands for, less one
  uint32_t largestValue = 0;     // the largest value a symbol stands for
  // A DTZ sub-table's value maps: read at entry mapIndex[i] + value of the
  // maps' start, in bytes or 16-bit words.
  bool mapped = false;
  bool wideMap = false;
  uint32_t mapIndex[4] = {};
};

class Walk {
 public:
  Walk(Reader& bytes, const Material& material, int kind)
      : in_(bytes), layout_(material), kind_(kind), material_(material) {}

  // The offset at which the table's last block ends, or false with the
  // reason when the header does not hold together.
  bool run(uint64_t& end, std::string& why) {
    static const IndexSizes sizes;
    uint32_t flagsByte;
    if (!in_.u8(4, flagsByte)) return fail(why, "no header");
    const bool split = kind_ == wdlKind && (flagsByte & 1);
    // The library probes a WDL table of a material other than its own mirror
    // image for either side to move, and finds no sub-table for the second
    // side in a table without it.
    if (kind_ == wdlKind && !split && !layout_.symmetric)
      return fail(why, "it has one side to move only, and its material needs both");
    uint64_t at = 5;
    const int tables = layout_.hasPawns ? 4 : 1;
    const int halves = split ? 2 : 1;
    const int extra = layout_.hasPawns && layout_.pawns[1] > 0;
    uint64_t tbSize[4][2] = {};
    for (int t = 0; t < tables; ++t) {
      if (!encodingSize(sizes, at, 0, t, tbSize[t][0], why)) return false;
      if (split && !encodingSize(sizes, at, 4, t, tbSize[t][1], why)) return false;
      at += uint64_t(layout_.num + 1 + extra);
    }
    at += at & 1;
    pairs_.assign(size_t(tables * halves), Pairs{});
    for (int t = 0; t < tables; ++t)
      for (int h = 0; h < halves; ++h)
        if (!pairs(at, tbSize[t][h], pairs_[size_t(t * halves + h)], why)) return false;
    if (kind_ == dtzKind) {
      mapStart_ = at;
      for (Pairs& p : pairs_) {
        if (!(p.flags & 2)) continue;
        p.mapped = true;
        p.wideMap = p.flags & 16;
        if (p.wideMap) at += at & 1;
        for (int i = 0; i < 4; i++) {
          uint32_t length;
          if (!(p.wideMap ? in_.le16(at, length) : in_.u8(at, length)))
            return fail(why, "the value map runs past the end");
          // The library keeps the offset of the map's first entry in 16 bits
          // and reads a map of 16-bit entries at twice it.
          p.mapIndex[i] = uint16_t(at + 1 - mapStart_);
          at += p.wideMap ? 2 + 2 * uint64_t(length) : 1 + uint64_t(length);
        }
      }
      at += at & 1;
    }
    for (Pairs& p : pairs_) {
      p.indexTable = at;
      if (!p.constant) at += 6 * ((p.positions + (uint64_t(1) << p.idxBits) - 1) >> p.idxBits);
    }
    for (Pairs& p : pairs_) {
      p.sizeTable = at;
      at += 2 * (uint64_t(p.realBlocks) + p.extraBlocks);
    }
    for (Pairs& p : pairs_) {
      at = (at + 63) & ~uint64_t(63);
      p.data = at;
      at += uint64_t(p.realBlocks) << p.blockSize;
    }
    // The last block too is followed by padding to 64 bytes.
    end = (at + 63) & ~uint64_t(63);
    return true;
  }

  // The sub-tables in the library's order, after run().
  const std::vector<Pairs>& pairs() const { return pairs_; }
  uint64_t mapStart() const { return mapStart_; }

 private:
  static bool fail(std::string& why, const char* text) {
    why = text;
    return false;
  }

  // The number of positions the sub-table `t` encodes, from the order and
  // the pieces its header names (the library's init_enc_info), and that the
  // header lays them out as the library's index arithmetic needs: the
  // squares of every position it computes an index for fill the pieces'
  // places, and each group of pieces gets its factor.
  bool encodingSize(const IndexSizes& sizes, uint64_t at, int shift, int t, uint64_t& size, std::string& why) {
    const int num = layout_.num;
    const bool morePawns = layout_.hasPawns && layout_.pawns[1] > 0;
    int pieces[8] = {}, norm[8] = {};
    for (int i = 0; i < num; i++) {
      uint32_t b;
      if (!in_.u8(at + 1 + uint64_t(morePawns) + uint64_t(i), b)) return fail(why, "the header runs past the end");
      pieces[i] = int(b >> shift) & 0x0f;
    }
    uint32_t b0, b1 = 0xff;
    if (!in_.u8(at, b0) || (morePawns && !in_.u8(at + 1, b1))) return fail(why, "the header runs past the end");
    // The pieces the header names must be this material's, with its colours
    // (the library fills in a piece's squares from the colour it names).
    int named[16] = {};
    for (int i = 0; i < num; i++) ++named[pieces[i]];
    if (!matchesMaterial(named)) return fail(why, "its header names other pieces than its file name");
    // The library places all pieces of a kind at the first of them.
    for (int i = 1; i < num; i++)
      if (pieces[i] != pieces[i - 1] && std::find(pieces, pieces + i - 1, pieces[i]) != pieces + i - 1)
        return fail(why, "its header names pieces of a kind apart");
    // The leading pieces: the kings when no other piece is alone of its kind
    // (two pieces side by side have no index), and in a pawn ending the pawns
    // of one side, all of them, with those of the other after them.
    constexpr int whiteKing = 6, blackKing = 14, whitePawn = 1, blackPawn = 9;
    if (layout_.kkEncoding && !((pieces[0] == whiteKing && pieces[1] == blackKing) ||
                                (pieces[0] == blackKing && pieces[1] == whiteKing)))
      return fail(why, "its header does not lead with the kings");
    if (layout_.hasPawns) {
      const int lead = pieces[0];
      const int other = lead == whitePawn ? blackPawn : whitePawn;
      if ((lead != whitePawn && lead != blackPawn) || named[lead] != layout_.pawns[0] ||
          (morePawns && pieces[layout_.pawns[0]] != other))
        return fail(why, "its header does not lead with the pawns");
    }
    const int order = int(b0 >> shift) & 0x0f;
    const int order2 = morePawns ? int(b1 >> shift) & 0x0f : 0x0f;
    if (morePawns && order == order2) return fail(why, "its header's piece order is out of range");
    int k = norm[0] = layout_.hasPawns ? layout_.pawns[0] : layout_.kkEncoding ? 2 : 3;
    if (morePawns) {
      norm[k] = layout_.pawns[1];
      k += norm[k];
    }
    for (int i = k; i < num; i += norm[i])
      for (int j = i; j < num && pieces[j] == pieces[i]; j++) norm[i]++;
    uint64_t n = uint64_t(64 - k), f = 1;
    bool leading = false, secondPawns = !morePawns;
    for (int i = 0; k < num || i == order || i == order2; i++) {
      if (i > 15) return fail(why, "its header's piece order is out of range");
      if (i == order) {
        f *= layout_.hasPawns ? sizes.pawnFactorFile[norm[0] - 1][t] : layout_.kkEncoding ? 462 : 31332;
        leading = true;
      } else if (i == order2) {
        f *= subfactor(uint64_t(norm[norm[0]]), uint64_t(48 - norm[0]));
        secondPawns = true;
      } else {
        if (uint64_t(norm[k]) > n) return fail(why, "its header's piece order is out of range");
        f *= subfactor(uint64_t(norm[k]), n);
        n -= uint64_t(norm[k]);
        k += norm[k];
      }
    }
    // An order past the last group leaves the leading pieces without a
    // factor: the library's index would be no index of the table.
    if (!leading || !secondPawns) return fail(why, "its header's piece order is out of range");
    size = f;
    return true;
  }

  // The header's piece codes (1-6 white pawn to king, 9-14 black) against
  // the material, white the side its name writes first.
  bool matchesMaterial(const int* named) const {
    // Codes by type: pawn 1, knight 2, bishop 3, rook 4, queen 5, king 6.
    static constexpr int codeOfType[Material::types] = {5, 4, 3, 2, 1};  // Q R B N P
    if (named[6] != 1 || named[14] != 1) return false;
    for (int side = 0; side < 2; ++side)
      for (int t = 0; t < Material::types; ++t)
        if (named[codeOfType[t] + 8 * side] != material_.count[side][t]) return false;
    return true;
  }

  // One sub-table's compression header (the library's setup_pairs); the
  // walk moves past it.
  bool pairs(uint64_t& at, uint64_t tbSize, Pairs& p, std::string& why) {
    p.positions = tbSize;
    if (!in_.u8(at, p.flags)) return fail(why, "the header runs past the end");
    if (p.flags & 0x80) {
      // The value of every position: a WDL table's is its result.
      p.constant = true;
      uint32_t value = 0;
      if (kind_ == wdlKind && !in_.u8(at + 1, value)) return fail(why, "the header runs past the end");
      if (value > 4) return fail(why, "its value for every position is out of range");
      p.constantValue = value;
      at += 2;
      return true;
    }
    uint32_t blockSize, idxBits, extraBlocks, realBlocks, maxLen, minLen;
    if (!in_.u8(at + 1, blockSize) || !in_.u8(at + 2, idxBits) || !in_.u8(at + 3, extraBlocks) ||
        !in_.le32(at + 4, realBlocks) || !in_.u8(at + 8, maxLen) || !in_.u8(at + 9, minLen))
      return fail(why, "the header runs past the end");
    // Values the library shifts or allocates by: out of range they would
    // make it misbehave rather than give a wrong result (its decoder takes
    // codes of up to 32 bits, and an index's offset from its entry in an int).
    if (idxBits < 1 || idxBits > 31 || blockSize > 30 || minLen < 1 || maxLen < minLen || maxLen > 32)
      return fail(why, "its compression header is out of range");
    p.blockSize = int(blockSize);
    p.idxBits = int(idxBits);
    p.minLen = int(minLen);
    p.maxLen = int(maxLen);
    p.realBlocks = realBlocks;
    p.extraBlocks = extraBlocks;
    const uint64_t h = maxLen - minLen + 1;
    p.first.resize(h);
    for (uint64_t i = 0; i < h; ++i) {
      uint32_t value;
      if (!in_.le16(at + 10 + 2 * i, value)) return fail(why, "the header runs past the end");
      p.first[i] = uint16_t(value);
    }
    uint32_t numSyms;
    if (!in_.le16(at + 10 + 2 * h, numSyms)) return fail(why, "the header runs past the end");
    if (numSyms >= 4096) return fail(why, "its compression header is out of range");
    if (!symbols(at + 12 + 2 * h, numSyms, p, why) || !codes(p, numSyms, why)) return false;
    at += 12 + 2 * h + 3 * uint64_t(numSyms) + (numSyms & 1);
    return true;
  }

  // Each symbol is a value or a pair of earlier-defined symbols: every pair
  // must name symbols of the table and none may contain itself (the library
  // follows them recursively).  A symbol stands for at most 256 values (the
  // library counts them in a byte), and a WDL value is one of the five
  // results.
  bool symbols(uint64_t at, uint32_t numSyms, Pairs& p, std::string& why) {
    std::vector<uint8_t> pattern(size_t(numSyms) * 3);
    if (numSyms > 0 && !in_.read(at, pattern.size(), pattern.data())) return fail(why, "the header runs past the end");
    std::vector<uint8_t> state(numSyms, 0);  // 0 unseen, 1 being followed, 2 done
    std::vector<uint32_t> length(numSyms, 0);
    std::vector<std::pair<uint32_t, int>> stack;
    auto halves = [&pattern](uint32_t sym, uint32_t& s1, uint32_t& s2) {
      const uint8_t* w = &pattern[size_t(sym) * 3];
      s2 = uint32_t(w[2]) << 4 | uint32_t(w[1]) >> 4;
      s1 = uint32_t(w[1] & 0x0f) << 8 | w[0];
      return s2 != 0x0fff;  // a pair
    };
    for (uint32_t s = 0; s < numSyms; ++s) {
      if (state[s]) continue;
      stack.assign(1, {s, 0});
      state[s] = 1;
      while (!stack.empty()) {
        const auto [sym, next] = stack.back();
        uint32_t s1, s2;
        const bool pair = halves(sym, s1, s2);
        if (!pair || next == 2) {
          state[sym] = 2;
          stack.pop_back();
          if (!pair) {
            // A WDL value is the low byte, a DTZ value has the next four bits too.
            const uint32_t value = kind_ == wdlKind ? s1 & 0xff : s1;
            if (kind_ == wdlKind && value > 4) return fail(why, "its symbols hold a value out of range");
            p.largestValue = std::max(p.largestValue, value);
          } else {
            length[sym] = length[s1] + length[s2] + 1;
            if (length[sym] > 255) return fail(why, "its symbols stand for too many values");
          }
          continue;
        }
        const uint32_t child = next == 0 ? s1 : s2;
        ++stack.back().second;
        if (child >= numSyms) return fail(why, "its symbol tree names a symbol it does not have");
        if (state[child] == 1) return fail(why, "its symbol tree contains itself");
        if (state[child] == 0) {
          state[child] = 1;
          stack.push_back({child, 0});
        }
      }
    }
    p.lengths.assign(length.begin(), length.end());
    return true;
  }

  // The library's canonical Huffman decoding: a 64-bit window of the bits
  // has the first code length whose base it reaches (base[maxLen] is 0), and
  // stands for the symbol first[length] plus its distance from that base in
  // codes of that length.  Whatever the bits, that must be a symbol of the
  // table.
  static bool codes(Pairs& p, uint32_t numSyms, std::string& why) {
    const size_t h = p.first.size();
    p.base.assign(h, 0);
    for (size_t i = h - 1; i-- > 0;) p.base[i] = (p.base[i + 1] + p.first[i] - p.first[i + 1]) / 2;
    for (size_t i = 0; i < h; i++) p.base[i] <<= 64 - (p.minLen + int(i));
    uint64_t below = 0;  // the windows that reach no shorter length's base lie below it
    for (size_t i = 0; i < h; i++) {
      if (i == 0 || below > p.base[i]) {
        const uint64_t highest = (i == 0 ? UINT64_MAX : below - 1) - p.base[i];
        if (p.first[i] + (highest >> (64 - (p.minLen + int(i)))) >= numSyms)
          return fail(why, "its Huffman code names a symbol it does not have");
      }
      below = i == 0 ? p.base[i] : std::min(below, p.base[i]);
    }
    return true;
  }

  Reader& in_;
  Layout layout_;
  int kind_;
  Material material_;
  std::vector<Pairs> pairs_;
  uint64_t mapStart_ = 0;
};

// Decodes a block as the library's decoder (decompress_pairs) would for its
// last value, `values` being the block's size-table entry (its values less
// one): false when that would read past the end of the file.  The decoder
// reads 8 bytes at the block's start and 4 more for every 32 bits of codes
// it uses up, and uses up one code for each symbol before the one holding
// the value it wants; the last value needs the most.
bool decodesInside(Reader& in, const Pairs& p, uint64_t start, uint32_t values) {
  const uint64_t fileSize = in.size();
  if (start + 8 > fileSize) return false;
  // All it can read, up to the end of the file.
  const uint64_t maxLen = uint64_t(p.maxLen);
  const uint64_t reach = std::min<uint64_t>(fileSize - start, 8 + 4 * (uint64_t(values) * maxLen / 32));
  const uint8_t* bytes = in.view(start, size_t(reach));
  if (bytes == nullptr) return false;
  const uint64_t* base = p.base.data();
  const uint16_t* first = p.first.data();
  const uint8_t* lengths = p.lengths.data();
  uint64_t code = be64At(bytes);
  uint64_t next = 8;  // the bytes read
  uint64_t used = 0;  // bits of `code` used up since the last read
  uint64_t left = values;
  for (;;) {
    // Done when even codes of the longest length for every value left
    // would not reach the end.
    if (start + next + 4 * ((used + left * maxLen) / 32) <= fileSize) return true;
    int i = 0;
    while (code < base[i]) ++i;
    const int length = p.minLen + i;
    const uint64_t sym = first[i] + ((code - base[i]) >> (64 - length));
    if (left < uint64_t(lengths[sym]) + 1) return true;
    left -= uint64_t(lengths[sym]) + 1;
    code <<= length;
    used += uint64_t(length);
    if (used >= 32) {
      used -= 32;
      if (next + 4 > reach) return false;
      code |= uint64_t(be32At(bytes + next)) << used;
      next += 4;
    }
  }
}

// The reads of the library's decoder in one sub-table, for every index the
// encoding gives:
//   - the index table's entry for the index: a block and the offset in it of
//     the entry's middle position.  From there the decoder steps through the
//     size table (each entry its block's values less one) down or up to the
//     block that holds the index, which must be one of the real blocks (the
//     extra ones after them only have sizes), and never below the first;
//   - that block's bits.  The decoder reads 8 bytes and then 4 for every 32
//     bits it uses, at most `maxLen` bits for each value before the one it
//     wants: in the middle of the file a block of garbage may send it past
//     the block's end but not past the file's, and the blocks near the end
//     for which the bound does not settle it are decoded here as it would.
// The index and size tables are read through once, each by a reader of its
// own; a genuine table's entries point to blocks in order.  Not `whole`: the
// entries' order and range, and the blocks near the end, alone.
bool blocksHoldTogether(Source& source, const Pairs& p, bool whole, std::string& why) {
  if (p.constant) return true;
  constexpr size_t window = size_t(1) << 16;
  Reader index(source, window), sizes(source, window);
  const uint64_t fileSize = source.size();
  const uint64_t blocks = uint64_t(p.realBlocks) + p.extraBlocks;
  const uint64_t step = uint64_t(1) << p.idxBits;
  const uint64_t entries = (p.positions + step - 1) >> p.idxBits;
  // With idxBits at most 31 an offset from an entry fits the library's int.
  const int64_t half = int64_t(1) << (p.idxBits - 1);
  uint64_t block = 0;   // the size table read up to this block
  uint64_t before = 0;  // the values of the blocks before it
  uint64_t realValues = 0;
  std::vector<std::pair<uint64_t, uint32_t>> nearEnd;  // blocks to decode: their offset and size-table entry
  // Only a block that starts this near the end can be decoded past it.
  const uint64_t reach = 8 + 4 * (uint64_t(65535) * uint64_t(p.maxLen) / 32);
  const uint64_t risky = fileSize > reach + p.data ? (fileSize - reach - p.data) >> p.blockSize : 0;
  // Most blocks only have their values counted: those before the last real
  // one and too far from the end to be decoded past it.
  const uint64_t counted = std::min<uint64_t>(risky, p.realBlocks > 0 ? p.realBlocks - 1 : 0);
  auto readSizes = [&](uint64_t to) {
    while (block < to) {
      const size_t chunk = size_t(std::min<uint64_t>(to - block, window / 2));
      const uint8_t* entry = sizes.view(p.sizeTable + 2 * block, 2 * chunk);
      if (entry == nullptr) return false;
      const size_t plain = size_t(std::min<uint64_t>(chunk, block < counted ? counted - block : 0));
      uint64_t sum = plain;
      for (size_t i = 0; i < plain; ++i) sum += le16At(entry + 2 * i);
      before += sum;
      block += plain;
      for (const uint8_t* last = entry + 2 * chunk, *e = entry + 2 * plain; e < last; e += 2, ++block) {
        const uint32_t values = le16At(e);
        if (block >= risky && block < p.realBlocks) {
          const uint64_t start = p.data + (block << p.blockSize);
          if (start + 8 + 4 * (uint64_t(values) * uint64_t(p.maxLen) / 32) > fileSize)
            nearEnd.push_back({start, values});
        }
        before += uint64_t(values) + 1;
        if (block + 1 == p.realBlocks) realValues = before;
      }
    }
    return true;
  };
  uint64_t lastBlock = 0, highest = 0;
  for (uint64_t m = 0; m < entries; ++m) {
    const uint8_t* entry = index.view(p.indexTable + 6 * m, 6);
    if (entry == nullptr) return (why = "its index table cannot be read", false);
    const uint64_t first = le32At(entry);
    const int64_t offset = le16At(entry + 4);
    if (first < lastBlock) return (why = "its index table is damaged: its entries go back", false);
    if (first > blocks) return (why = "its index table is damaged: an entry points past its size table", false);
    lastBlock = first;
    if (!whole) continue;
    if (!readSizes(first)) return (why = "its size table cannot be read", false);
    const int64_t count = int64_t(std::min(step, p.positions - m * step));
    if (int64_t(before) + offset - half < 0)
      return (why = "its index or size table is damaged: an index lies before the first block", false);
    highest = std::max(highest, uint64_t(int64_t(before) + offset - half + count - 1));
  }
  // Not whole: the sizes of the blocks near the end alone.
  if (!whole) block = std::min<uint64_t>(risky, p.realBlocks);
  if (!readSizes(p.realBlocks)) return (why = "its size table cannot be read", false);
  if (whole && highest >= realValues) return (why = "its index or size table is damaged: an index lies past the last block", false);
  Reader tail(source, window);
  for (const auto& [start, values] : nearEnd)
    if (!decodesInside(tail, p, start, values))
      return (why = "its last blocks are damaged: decoding them would read past the end of the file", false);
  return true;
}

FileCheck checkBytes(Source& source, const Material& material, int kind, uint64_t wholeUpTo) {
  FileCheck check;
  check.size = source.size();
  check.whole = check.size <= wholeUpTo;
  char text[160];
  if (check.size == 0) {
    check.verdict = FileVerdict::wrongSize;
    check.why = "it is empty";
    return check;
  }
  if (check.size % 64 != 16) {
    check.verdict = FileVerdict::wrongSize;
    std::snprintf(text, sizeof text, "its size (%llu bytes) is no table's: cut short or padded",
                  (unsigned long long)check.size);
    check.why = text;
    return check;
  }
  // Most headers fit in the first 4 KB.
  Reader header(source, size_t(1) << 12);
  uint32_t magic;
  if (!header.le32(0, magic)) {
    check.verdict = FileVerdict::unreadable;
    check.why = "it cannot be read";
    return check;
  }
  if (magic != magicOf[kind]) {
    check.verdict = FileVerdict::wrongKind;
    check.why = magic == magicOf[kind ^ 1] ? std::string("it holds a ") + (kind == wdlKind ? "DTZ" : "WDL") + " table"
                                           : "it is not a Syzygy table (wrong magic number)";
    return check;
  }
  uint64_t end = 0;
  std::string why;
  Walk walk(header, material, kind);
  if (!walk.run(end, why)) {
    check.verdict = FileVerdict::damaged;
    check.why = "its header is damaged: " + why;
    return check;
  }
  // The tables end with a 16-byte checksum after their last block.
  if (end + 16 != check.size) {
    check.verdict = FileVerdict::damaged;
    std::snprintf(text, sizeof text, "it is %llu bytes, and its header describes %llu: cut short or padded",
                  (unsigned long long)check.size, (unsigned long long)(end + 16));
    check.why = text;
    return check;
  }
  for (const Pairs& p : walk.pairs()) {
    if (!p.mapped) continue;
    const uint64_t width = p.wideMap ? 2 : 1;
    for (const uint32_t entry : p.mapIndex)
      if (walk.mapStart() + (uint64_t(entry) + p.largestValue + 1) * width > check.size) {
        check.verdict = FileVerdict::damaged;
        check.why = "its header is damaged: its values would be looked up past the end of the file";
        return check;
      }
  }
  for (const Pairs& p : walk.pairs())
    if (!blocksHoldTogether(source, p, check.whole, why)) {
      check.verdict = FileVerdict::damaged;
      check.why = why;
      return check;
    }
  check.verdict = FileVerdict::good;
  check.drawsOnly = kind == wdlKind && std::all_of(walk.pairs().begin(), walk.pairs().end(), [](const Pairs& p) {
    return p.constant && p.constantValue == 2;
  });
  return check;
}

}  // namespace

FileCheck checkTableBytes(const std::vector<uint8_t>& bytes, const Material& material, int kind, uint64_t wholeUpTo) {
  MemorySource in(bytes);
  return checkBytes(in, material, kind, wholeUpTo);
}

FileCheck checkTableFile(const std::string& path, const Material& material, int kind, uint64_t wholeUpTo) {
  namespace fs = std::filesystem;
  FileCheck check;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) {
    check.verdict = status.type() == fs::file_type::not_found || !error ? FileVerdict::absent : FileVerdict::unreadable;
    if (check.verdict == FileVerdict::unreadable) check.why = "it cannot be read (" + error.message() + ")";
    return check;
  }
  if (!fs::is_regular_file(status)) {
    check.verdict = FileVerdict::notRegular;
    check.why = fs::is_directory(status) ? "it is a directory" : "it is not a regular file";
    return check;
  }
  const uint64_t size = fs::file_size(path, error);
  std::ifstream file(path, std::ios::binary);
  if (error || !file) {
    check.verdict = FileVerdict::unreadable;
    check.why = "it cannot be opened";
    return check;
  }
  try {
    FileSource in(file, size);
    return checkBytes(in, material, kind, wholeUpTo);
  } catch (const std::bad_alloc&) {
    check.verdict = FileVerdict::unreadable;
    check.why = "there is not the memory to check it";
    return check;
  }
}

}  // namespace tablebase
