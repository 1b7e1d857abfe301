#pragma once
// The network file (".nnue"), little-endian throughout:
//
//   offset  size  field
//   0       8     magic "OSPNNUE1"
//   8       4     u32 format version, 1
//   12      4     u32 inputs, 768
//   16      4     u32 hidden values per perspective (this program: hidden)
//   20      4     u32 output buckets, 1 or 8
//   24      4     u32 activationLimit, 255
//   28      4     u32 outputWeightScale, 256
//   32      4     u32 outputScale, 400
//   36      4     u32 reserved, 0
//   40            int16 featureWeights[768][hidden], feature by feature
//                 int16 featureBias[hidden]
//                 int16 outputWeights[buckets][2 * hidden], the side to move's half first
//                 int32 outputBias[buckets]
//   end - 4 4     u32 FNV-1a checksum (32-bit) of every byte before it
//
// A file is read only when every field is as this program's architecture
// has it and its size and checksum are right; anything else is refused with
// its reason, and the network it was to replace is left as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "nnue/network.h"

namespace nnue {

inline constexpr char fileMagic[] = "OSPNNUE1";  // the first 8 bytes, without the terminator
inline constexpr uint32_t fileVersion = 1;
inline constexpr size_t headerSize = 40;

// The size of a file of this architecture with `buckets` output buckets.
constexpr size_t fileSizeFor(int buckets) {
  return headerSize + 2 * size_t(inputs) * hidden + 2 * size_t(hidden) + 4 * size_t(buckets) * hidden +
         4 * size_t(buckets) + 4;
}

// FNV-1a, 32 bits, of `size` bytes.
uint32_t checksumOf(const uint8_t* data, size_t size);

// Why a file was refused.
enum class FileFault {
  none,          // read
  missing,       // no file of that name
  notRegular,    // a directory, a device, a FIFO: not read
  unreadable,    // the file cannot be opened or read
  notNetwork,    // it does not begin with the magic
  version,       // another format version
  architecture,  // a header field that this program's architecture does not have
  cutShort,      // shorter than its header says
  tooLong,       // longer than its header says
  checksum,      // the checksum does not match
};

struct ReadResult {
  FileFault fault = FileFault::none;
  const char* field = "";  // architecture: the header field that differs
  uint64_t found = 0;      // version, architecture: the field's value; cutShort, tooLong: the size
  uint64_t expected = 0;   // the value or size this program needs (cutShort: 0 when the header is cut short)
  bool ok() const { return fault == FileFault::none; }
};

// Reads a network from a file's bytes into `out`, which is changed only
// when the file is read.
ReadResult readNetwork(const uint8_t* data, size_t size, Network& out);
// The same from the file `path` (a regular file only: a FIFO or a device is
// not opened, so nothing waits or reads without end).
ReadResult loadNetwork(const char* path, Network& out);
// What the result says about a file, as a phrase ("is cut short: ...").
std::string describe(const ReadResult& result);

// The bytes of the file that holds `network`.
std::vector<uint8_t> networkFile(const Network& network);

}  // namespace nnue
