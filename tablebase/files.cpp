#include "tablebase/files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

// Reads the bytes of a table at any offset: a window of the file kept in
// memory, moved as the walk needs (the header lies at the start, and only
// the header is read).
class Bytes {
 public:
  virtual ~Bytes() = default;
  uint64_t size() const { return size_; }
  // False when the range does not lie inside the file or cannot be read.
  bool read(uint64_t offset, size_t count, uint8_t* into) {
    if (offset > size_ || count > size_ - offset) return false;
    if (offset < start_ || offset + count > start_ + window_.size()) {
      if (!load(offset, count)) return false;
    }
    std::copy_n(window_.begin() + std::ptrdiff_t(offset - start_), count, into);
    return true;
  }
  bool u8(uint64_t offset, uint32_t& value) {
    uint8_t b;
    if (!read(offset, 1, &b)) return false;
    value = b;
    return true;
  }
  bool le16(uint64_t offset, uint32_t& value) {
    uint8_t b[2];
    if (!read(offset, 2, b)) return false;
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8;
    return true;
  }
  bool le32(uint64_t offset, uint32_t& value) {
    uint8_t b[4];
    if (!read(offset, 4, b)) return false;
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
  }

 protected:
  virtual bool load(uint64_t offset, size_t count) = 0;
  uint64_t size_ = 0;
  uint64_t start_ = 0;
  std::vector<uint8_t> window_;
};

class MemoryBytes : public Bytes {
 public:
  explicit MemoryBytes(const std::vector<uint8_t>& bytes) {
    window_ = bytes;
    size_ = bytes.size();
  }

 protected:
  bool load(uint64_t, size_t) override { return false; }
};

class FileBytes : public Bytes {
 public:
  FileBytes(std::ifstream& file, uint64_t size) : file_(file) { size_ = size; }

 protected:
  bool load(uint64_t offset, size_t count) override {
    // Most headers fit in the first 4 KB (a large table's file is mapped,
    // not read, by the library: only its header is read here).
    constexpr size_t windowSize = 1 << 12;
    const uint64_t want = std::max<uint64_t>(count, windowSize);
    const size_t length = size_t(std::min<uint64_t>(want, size_ - offset));
    window_.resize(length);
    file_.clear();
    file_.seekg(std::streamoff(offset));
    if (!file_.read(reinterpret_cast<char*>(window_.data()), std::streamsize(length))) {
      window_.clear();
      return false;
    }
    start_ = offset;
    return true;
  }

 private:
  std::ifstream& file_;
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
  int pawns[2] = {0, 0};   // the leading pawns' side first

  explicit Layout(const Material& m) {
    num = m.pieces();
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

class Walk {
 public:
  Walk(Bytes& bytes, const Material& material, int kind)
      : in_(bytes), layout_(material), kind_(kind), material_(material) {}

  // The offset at which the table's last block ends, or false with the
  // reason when the header does not hold together.
  bool run(uint64_t& end, std::string& why) {
    static const IndexSizes sizes;
    uint64_t at = 0;
    uint32_t flagsByte;
    if (!in_.u8(4, flagsByte)) return fail(why, "no header");
    const bool split = kind_ == wdlKind && (flagsByte & 1);
    at = 5;
    const int tables = layout_.hasPawns ? 4 : 1;
    const int extra = layout_.hasPawns && layout_.pawns[1] > 0;
    uint64_t tbSize[4][2] = {};
    for (int t = 0; t < tables; ++t) {
      if (!encodingSize(sizes, at, 0, t, tbSize[t][0], why)) return false;
      if (split && !encodingSize(sizes, at, 4, t, tbSize[t][1], why)) return false;
      at += uint64_t(layout_.num + 1 + extra);
    }
    at += at & 1;
    uint64_t part[4][2][3] = {};
    uint32_t dtzFlags[4] = {};
    for (int t = 0; t < tables; ++t) {
      if (!pairs(at, tbSize[t][0], part[t][0], dtzFlags[t], why)) return false;
      uint32_t ignored;
      if (split && !pairs(at, tbSize[t][1], part[t][1], ignored, why)) return false;
    }
    if (kind_ == dtzKind) {
      for (int t = 0; t < tables; ++t) {
        if (!(dtzFlags[t] & 2)) continue;
        if (!(dtzFlags[t] & 16)) {
          for (int i = 0; i < 4; i++) {
            uint32_t length;
            if (!in_.u8(at, length)) return fail(why, "the value map runs past the end");
            at += 1 + length;
          }
        } else {
          at += at & 1;
          for (int i = 0; i < 4; i++) {
            uint32_t length;
            if (!in_.le16(at, length)) return fail(why, "the value map runs past the end");
            at += 2 + 2 * uint64_t(length);
          }
        }
      }
      at += at & 1;
    }
    const int halves = split ? 2 : 1;
    for (int p = 0; p < 2; ++p)
      for (int t = 0; t < tables; ++t)
        for (int h = 0; h < halves; ++h) at += part[t][h][p];
    for (int t = 0; t < tables; ++t)
      for (int h = 0; h < halves; ++h) {
        at = (at + 63) & ~uint64_t(63);
        at += part[t][h][2];
      }
    // The last block too is followed by padding to 64 bytes.
    end = (at + 63) & ~uint64_t(63);
    return true;
  }

 private:
  static bool fail(std::string& why, const char* text) {
    why = text;
    return false;
  }

  // The number of positions the sub-table `t` encodes, from the order and
  // the pieces its header names (the library's init_enc_info).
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
    // The pieces the header names must be this material's.
    int named[16] = {};
    for (int i = 0; i < num; i++) ++named[pieces[i]];
    if (!matchesMaterial(named)) return fail(why, "its header names other pieces than its file name");
    const int order = int(b0 >> shift) & 0x0f;
    const int order2 = morePawns ? int(b1 >> shift) & 0x0f : 0x0f;
    int k = norm[0] = layout_.hasPawns ? layout_.pawns[0] : layout_.kkEncoding ? 2 : 3;
    if (morePawns) {
      norm[k] = layout_.pawns[1];
      k += norm[k];
    }
    for (int i = k; i < num; i += norm[i])
      for (int j = i; j < num && pieces[j] == pieces[i]; j++) norm[i]++;
    uint64_t n = uint64_t(64 - k), f = 1;
    for (int i = 0; k < num || i == order || i == order2; i++) {
      if (i > 15) return fail(why, "its header's piece order is out of range");
      if (i == order) {
        f *= layout_.hasPawns ? sizes.pawnFactorFile[norm[0] - 1][t] : layout_.kkEncoding ? 462 : 31332;
      } else if (i == order2) {
        f *= subfactor(uint64_t(norm[norm[0]]), uint64_t(48 - norm[0]));
      } else {
        if (uint64_t(norm[k]) > n) return fail(why, "its header's piece order is out of range");
        f *= subfactor(uint64_t(norm[k]), n);
        n -= uint64_t(norm[k]);
        k += norm[k];
      }
    }
    size = f;
    return true;
  }

  // The header's piece codes (1-6 white pawn to king, 9-14 black) against
  // the material: the same pieces with the colours either way round.
  bool matchesMaterial(const int* named) const {
    // Codes by type: pawn 1, knight 2, bishop 3, rook 4, queen 5, king 6.
    static constexpr int codeOfType[Material::types] = {5, 4, 3, 2, 1};  // Q R B N P
    for (int flip = 0; flip < 2; ++flip) {
      bool same = named[6] == 1 && named[14] == 1;
      for (int side = 0; side < 2 && same; ++side)
        for (int t = 0; t < Material::types && same; ++t)
          same = named[codeOfType[t] + 8 * (side ^ flip)] == material_.count[side][t];
      if (same) return true;
    }
    return false;
  }

  // One sub-table's compression header (the library's setup_pairs): its
  // index, size and data parts' sizes; the walk moves past it.
  bool pairs(uint64_t& at, uint64_t tbSize, uint64_t* part, uint32_t& flags, std::string& why) {
    if (!in_.u8(at, flags)) return fail(why, "the header runs past the end");
    if (flags & 0x80) {
      part[0] = part[1] = part[2] = 0;
      at += 2;
      return true;
    }
    uint32_t blockSize, idxBits, extraBlocks, realBlocks, maxLen, minLen;
    if (!in_.u8(at + 1, blockSize) || !in_.u8(at + 2, idxBits) || !in_.u8(at + 3, extraBlocks) ||
        !in_.le32(at + 4, realBlocks) || !in_.u8(at + 8, maxLen) || !in_.u8(at + 9, minLen))
      return fail(why, "the header runs past the end");
    // Values the library shifts or allocates by: out of range they would
    // make it misbehave rather than give a wrong result.
    if (idxBits < 1 || idxBits > 40 || blockSize > 30 || minLen < 1 || maxLen < minLen || maxLen > 63)
      return fail(why, "its compression header is out of range");
    const uint64_t h = maxLen - minLen + 1;
    uint32_t numSyms;
    if (!in_.le16(at + 10 + 2 * h, numSyms)) return fail(why, "the header runs past the end");
    if (numSyms >= 4096) return fail(why, "its compression header is out of range");
    if (!symbolsHoldTogether(at + 12 + 2 * h, numSyms, why)) return false;
    at += 12 + 2 * h + 3 * uint64_t(numSyms) + (numSyms & 1);
    const uint64_t indices = (tbSize + (uint64_t(1) << idxBits) - 1) >> idxBits;
    part[0] = 6 * indices;
    part[1] = 2 * (uint64_t(realBlocks) + extraBlocks);
    part[2] = uint64_t(realBlocks) << blockSize;
    return true;
  }

  // Each symbol is a value or a pair of earlier-defined symbols: every pair
  // must name symbols of the table and none may contain itself (the library
  // follows them recursively).
  bool symbolsHoldTogether(uint64_t at, uint32_t numSyms, std::string& why) {
    std::vector<uint8_t> pattern(size_t(numSyms) * 3);
    if (numSyms > 0 && !in_.read(at, pattern.size(), pattern.data())) return fail(why, "the header runs past the end");
    std::vector<uint8_t> state(numSyms, 0);  // 0 unseen, 1 being followed, 2 done
    std::vector<std::pair<uint32_t, int>> stack;
    for (uint32_t s = 0; s < numSyms; ++s) {
      if (state[s]) continue;
      stack.assign(1, {s, 0});
      state[s] = 1;
      while (!stack.empty()) {
        auto& [sym, next] = stack.back();
        const uint8_t* w = &pattern[size_t(sym) * 3];
        const uint32_t s2 = uint32_t(w[2]) << 4 | uint32_t(w[1]) >> 4;
        const uint32_t s1 = uint32_t(w[1] & 0x0f) << 8 | w[0];
        if (s2 == 0x0fff || next == 2) {
          state[sym] = 2;
          stack.pop_back();
          continue;
        }
        const uint32_t child = next == 0 ? s1 : s2;
        ++next;
        if (child >= numSyms) return fail(why, "its symbol tree names a symbol it does not have");
        if (state[child] == 1) return fail(why, "its symbol tree contains itself");
        if (state[child] == 0) {
          state[child] = 1;
          stack.push_back({child, 0});
        }
      }
    }
    return true;
  }

  Bytes& in_;
  Layout layout_;
  int kind_;
  Material material_;
};

FileCheck checkBytes(Bytes& bytes, const Material& material, int kind) {
  FileCheck check;
  check.size = bytes.size();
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
  uint32_t magic;
  if (!bytes.le32(0, magic)) {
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
  if (!Walk(bytes, material, kind).run(end, why)) {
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
  check.verdict = FileVerdict::good;
  return check;
}

}  // namespace

FileCheck checkTableBytes(const std::vector<uint8_t>& bytes, const Material& material, int kind) {
  MemoryBytes in(bytes);
  return checkBytes(in, material, kind);
}

FileCheck checkTableFile(const std::string& path, const Material& material, int kind) {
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
  FileBytes in(file, size);
  return checkBytes(in, material, kind);
}

}  // namespace tablebase
