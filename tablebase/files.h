#pragma once
// The table files before the probing library sees them: their names, the
// material each covers, the folders of a path list, and the checks that a
// file is a whole table of its kind.  Nothing here reads a table's values.
#include <cstdint>
#include <string>
#include <vector>

namespace tablebase {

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
  damaged,     // its header does not describe a table of this material, or not one of this size
};

struct FileCheck {
  FileVerdict verdict = FileVerdict::absent;
  uint64_t size = 0;
  std::string why;  // for a fault: what was wrong, in words
};

// Checks the file at `path` as a table of `kind` for `material`: that it is a
// regular file of a size a table can have, with its kind's magic number, and
// that its header, walked as the probing library walks it when it first maps
// the table, stays inside the file, describes this material's encoding and
// ends exactly where the file does.
FileCheck checkTableFile(const std::string& path, const Material& material, int kind);

// The same on the bytes of a file already read (the tests' damaged copies).
FileCheck checkTableBytes(const std::vector<uint8_t>& bytes, const Material& material, int kind);

}  // namespace tablebase
