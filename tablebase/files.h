#pragma once
// The table files before the probing library sees them: their names, the
// material each covers, the folders of a path list, and the checks that a
// file is a whole table of its kind whose bytes cannot lead the library to
// read outside it.  Nothing here gives a table's values.
#include <cstdint>
#include <string>
#include <vector>

namespace tablebase {

// The probing library whose reading of the files these checks follow (and
// whose probes the load counts on to map each table, tablebase/fathom.cpp):
// Debian's fathom of this version, as its packages libfathom1 and
// libfathom-dev give it on Linux and its source package builds it for
// Windows.  The test fathom_version fails when a build uses another one:
// the checks must then be compared with that version's tbprobe.c first.
constexpr char checkedFathom[] = "1.0+git.20190811.97fb5c-1";

// The pieces of a table besides the kings, by side as its name writes them
// (the left side first: "KQvKR" is one queen against one rook), each side by
// type in the order queen, rook, bishop, knight, pawn.  The table serves the
// colours either way round.
struct Material {
  static constexpr int types = 5;
  static constexpr char letters[types + 1] = "QRBNP";
  uint8_t count[2][types] = {};

  int pieces() const;  // the kings included
  int pawns(int side) const { return count[side][types - 1]; }
  bool operator==(const Material&) const = default;
};

// The material a table's name stands for ("KQvKR"); false for anything that
// is not a name of that form (kings first on both sides, the letters of each
// side in the order above).
bool parseTableName(const std::string& name, Material& material);

// The names the probing library looks for, in its order: every table of up
// to `mostPieces` pieces (3 to 7), each under one name only.
std::vector<std::string> tableNames(int mostPieces);

// True when a probe of a position with material `from` may need the table
// of `to`: the captures and promotions of the game can lead from one to the
// other (either colour may be either side of the table).
bool canReach(const Material& from, const Material& to);

// The folders of a path list, separated by `separator`; empty entries are
// dropped, and "" or "<empty>" is no folder at all.
std::vector<std::string> splitPathList(const std::string& paths, char separator);

// The suffixes of the two kinds of table file.
enum TableKind : int { wdlKind = 0, dtzKind = 1 };
const char* tableSuffix(int kind);  // ".rtbw", ".rtbz"

// What the check of a table file found.
enum class FileVerdict : int {
  good,        // a whole table of its kind for its material
  absent,      // no such file in the folder
  notRegular,  // the name is taken by a directory, a FIFO, a device...
  unreadable,  // it exists but cannot be opened or read
  wrongSize,   // empty, or a size no table can have (a table is 16 bytes past a multiple of 64)
  wrongKind,   // the magic number at its start is not that of its kind
  damaged,     // its header does not describe a table of this material or of this size, or its
               // compressed parts would lead the probing library outside the file
};

struct FileCheck {
  FileVerdict verdict = FileVerdict::absent;
  uint64_t size = 0;
  bool whole = true;  // its index and size tables were read through (see checkTableFile)
  bool drawsOnly = false;  // a WDL table that gives every position of both sides to move as a draw
  std::string why;    // for a fault: what was wrong, in words
};

// Files of up to this size have their index and size tables read through:
// every table of a 5-piece set, and the smaller 6-piece ones.  Reading them
// costs about 1.4 % of a file's bytes (a 6-piece set's are some 2 GB).
constexpr uint64_t wholeCheckLimit = uint64_t(128) << 20;

// Checks the file at `path` as a table of `kind` for `material`, so that no
// probe the library can make of a position of this material reads outside
// the file, whatever its bytes: a table whose bytes were changed may give
// wrong results, but the program must not crash on it.  Checked:
//   - that it is a regular file of a size a table can have, with its kind's
//     magic number;
//   - its header, walked as the library walks it when it first maps the
//     table: it stays inside the file, names this material's pieces with
//     their colours in the layout the library's index arithmetic needs, has
//     a sub-table for each side to move the library probes, and ends exactly
//     where the file does;
//   - each sub-table's compression: its Huffman code decodes every string of
//     bits to a symbol it has, its symbols form no loop and stand for at most
//     256 values each, a WDL value is one of the five results, and a DTZ
//     value looked up in its maps lies inside the file;
//   - its index and size tables, when the file is at most `wholeUpTo` bytes:
//     each index-table entry, with the sizes of the blocks, leads the
//     library's decoder to a real block for every index of its range;
//   - its last blocks: decoding them, as the library would, reads nothing
//     past the end of the file (a block in the middle cannot reach it).
// A file that there is not the memory to check is unreadable.
// A larger file has its index entries checked for order and range, but its
// size table not read through: changed bytes there (or offsets in the index
// that no longer agree with the sizes) can still send the library's decoder
// outside the file.
FileCheck checkTableFile(const std::string& path, const Material& material, int kind,
                         uint64_t wholeUpTo = wholeCheckLimit);

// The same on the bytes of a file already read (the tests' damaged copies).
FileCheck checkTableBytes(const std::vector<uint8_t>& bytes, const Material& material, int kind,
                          uint64_t wholeUpTo = wholeCheckLimit);

}  // namespace tablebase
