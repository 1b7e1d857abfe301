/*
 * Turns network files into networks and back, and words the reason when a file is refused. A path
 * goes through loadNetwork, which reads the bytes and passes them to readNetwork; that checks
 * header, size and checksum in turn before it stores the first weight, so a refusal leaves the
 * target untouched. Failures travel as a ReadResult, which describe turns into a phrase. The
 * writer, networkFile, lays the fields out in the order the reader takes them, so a change to one
 * must be made in the other.
 */
#include "nnue/format.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace nnue {

namespace {

constexpr size_t magicSize = 8;
constexpr size_t checksumSize = 4;

// Put together byte by byte, so the result depends neither on the host's byte order nor on the
// alignment of p.
uint32_t readU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// The bytes FF FF give 65535 as an unsigned word and -1 once taken as int16.
int16_t readI16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
int32_t readI32(const uint8_t* p) { return int32_t(readU32(p)); }

// Lowest byte first: 768 (0x300) is written as 00 03 00 00.
void writeU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void writeI16(std::vector<uint8_t>& out, int16_t v) {
  out.push_back(uint8_t(uint16_t(v)));
  out.push_back(uint8_t(uint16_t(v) >> 8));
}

// The header's fields after the magic and the version: name, value this
// program needs.
struct Field {
  const char* name;
  uint32_t value;
};
// The order is the file's: entry i is read at offset 12 + 4 * i, and readNetwork knows the bucket
// entry by its index 2, so entries cannot be moved freely.
constexpr Field architectureFields[] = {
    {"inputs", inputs},
    {"hidden values", hidden},
    {"output buckets", 0},  // 1 or maxBuckets: checked on its own
    {"activation limit", activationLimit},
    {"output weight scale", outputWeightScale},
    {"output scale", outputScale},
    {"reserved field", 0},
};

ReadResult fault(FileFault f, uint64_t found = 0, uint64_t expected = 0, const char* field = "") {
  ReadResult r;
  r.fault = f;
  r.found = found;
  r.expected = expected;
  r.field = field;
  return r;
}

}  // namespace

// Each byte is mixed in before the multiplication, which wraps modulo 2^32; no bytes at all give
// the starting value.
uint32_t checksumOf(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 16777619u;
  }
  return h;
}

ReadResult readNetwork(const uint8_t* data, size_t size, Network& out) {
  // The magic, as far as the file goes.
  const size_t present = size < magicSize ? size : magicSize;
  // Only the bytes present are compared, so a file of just "OSP" is reported as cut short rather
  // than as something other than a network; so is an empty one.
  if (present > 0 && std::memcmp(data, fileMagic, present) != 0) return fault(FileFault::notNetwork);
  // An expected size of 0 marks a header that is itself incomplete; describe words that case
  // differently.
  if (size < headerSize) return fault(FileFault::cutShort, size, 0);
  const uint32_t version = readU32(data + 8);
  if (version != fileVersion) return fault(FileFault::version, version, fileVersion);
  uint32_t buckets = 0;
  for (size_t i = 0; i < std::size(architectureFields); ++i) {
    const Field& f = architectureFields[i];
    const uint32_t value = readU32(data + 12 + 4 * i);
    if (i == 2) {
      buckets = value;
      if (value != 1 && value != maxBuckets) return fault(FileFault::architecture, value, maxBuckets, f.name);
    } else if (value != f.value) {
      return fault(FileFault::architecture, value, f.value, f.name);
    }
  }
  // The bucket count is known to be 1 or maxBuckets by now, so the size follows from a checked
  // value.
  const size_t expected = fileSizeFor(int(buckets));
  if (size < expected) return fault(FileFault::cutShort, size, expected);
  if (size > expected) return fault(FileFault::tooLong, size, expected);
  // The checksum covers everything but its own last four bytes. The size already equals the
  // expected one, so the subtraction cannot wrap and the reads below stay within the data.
  if (checksumOf(data, size - checksumSize) != readU32(data + size - checksumSize)) return fault(FileFault::checksum);

  const uint8_t* p = data + headerSize;
  for (auto& row : out.featureWeights)
    for (int16_t& w : row) w = readI16(p), p += 2;
  for (int16_t& b : out.featureBias) b = readI16(p), p += 2;
  // A file with one bucket fills bucket 0 and the others are zeroed, so nothing of a network held
  // in `out` before remains. The file holds the weights of all its buckets first, then the biases,
  // hence two loops.
  for (uint32_t bucket = 0; bucket < maxBuckets; ++bucket)
    for (int16_t& w : out.outputWeights[bucket]) {
      if (bucket < buckets)
        w = readI16(p), p += 2;
      else
        w = 0;
    }
  for (uint32_t bucket = 0; bucket < maxBuckets; ++bucket) {
    if (bucket < buckets)
      out.outputBias[bucket] = readI32(p), p += 4;
    else
      out.outputBias[bucket] = 0;
  }
  out.buckets = int32_t(buckets);
  return ReadResult{};
}

ReadResult loadNetwork(const char* path, Network& out) {
  std::error_code error;
  // With an error code given, status reports failure through the type instead of throwing. It
  // follows symbolic links, so a link to a regular file is accepted.
  const std::filesystem::file_type type = std::filesystem::status(path, error).type();
  if (type == std::filesystem::file_type::not_found) return fault(FileFault::missing);
  if (type == std::filesystem::file_type::none) return fault(FileFault::unreadable);
  if (type != std::filesystem::file_type::regular) return fault(FileFault::notRegular);
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return fault(FileFault::unreadable);
  // One byte more than the largest network tells a file that is too long.
  const size_t capacity = fileSizeFor(maxBuckets) + 1;
  std::vector<uint8_t> bytes(capacity);
  size_t size = 0;
  // fread may return less than was asked for, so reading goes on until it yields nothing or the
  // buffer is full; ferror then tells a failed read from the end of the file.
  while (size < capacity) {
    const size_t got = std::fread(bytes.data() + size, 1, capacity - size, file);
    if (got == 0) break;
    size += got;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return fault(FileFault::unreadable);
  ReadResult result = readNetwork(bytes.data(), size, out);
  // A file longer than every network: its size is at least what was read.
  if (result.fault == FileFault::tooLong && size == capacity) {
    std::error_code sizeError;
    // The buffer holds one byte more than the largest network, so a much longer file would
    // otherwise be reported with that capacity as its size. If the size cannot be had, the
    // capacity stays as the number found.
    const auto fileSize = std::filesystem::file_size(path, sizeError);
    if (!sizeError) result.found = fileSize;
  }
  return result;
}

std::string describe(const ReadResult& r) {
  // Cases that need numbers fill this buffer and break to the return at the end; the others return
  // their phrase directly.
  char text[256];
  const auto found = (unsigned long long)r.found, expected = (unsigned long long)r.expected;
  switch (r.fault) {
    case FileFault::none: return "is read";
    case FileFault::missing: return "cannot be read: there is no such file";
    case FileFault::notRegular: return "cannot be read: it is not a regular file";
    case FileFault::unreadable: return "cannot be read";
    case FileFault::notNetwork: return "is not a network file (it does not begin with OSPNNUE1)";
    case FileFault::version:
      std::snprintf(text, sizeof text, "is of format version %llu, this program reads version %llu", found, expected);
      break;
    case FileFault::architecture:
      // The bucket field has two valid values, so it gets its own wording; the name compared must
      // stay the same as in architectureFields.
      if (std::strcmp(r.field, "output buckets") == 0)
        std::snprintf(text, sizeof text, "is not a network of this architecture: %llu output buckets, not 1 or %d",
                      found, maxBuckets);
      else
        std::snprintf(text, sizeof text, "is not a network of this architecture: %s %llu, not %llu", r.field, found,
                      expected);
      break;
    case FileFault::cutShort:
      if (r.expected == 0)
        std::snprintf(text, sizeof text, "is cut short: %llu bytes, less than a network file's header", found);
      else
        std::snprintf(text, sizeof text, "is cut short: %llu bytes of the %llu its network has", found, expected);
      break;
    case FileFault::tooLong:
      std::snprintf(text, sizeof text, "is not a network of this architecture: %llu bytes, its network has %llu", found,
                    expected);
      break;
    case FileFault::checksum: return "is damaged: its checksum does not match its contents";
  }
  return text;
}

std::vector<uint8_t> networkFile(const Network& network) {
  // Any count other than 1 is written as maxBuckets, as the reader accepts no other.
  const int buckets = network.buckets == 1 ? 1 : maxBuckets;
  std::vector<uint8_t> out;
  out.reserve(fileSizeFor(buckets));
  out.insert(out.end(), fileMagic, fileMagic + magicSize);
  for (const uint32_t v : {fileVersion, uint32_t(inputs), uint32_t(hidden), uint32_t(buckets),
                           uint32_t(activationLimit), uint32_t(outputWeightScale), uint32_t(outputScale), 0u})
    writeU32(out, v);
  for (const auto& row : network.featureWeights)
    for (const int16_t w : row) writeI16(out, w);
  for (const int16_t b : network.featureBias) writeI16(out, b);
  for (int bucket = 0; bucket < buckets; ++bucket)
    for (const int16_t w : network.outputWeights[bucket]) writeI16(out, w);
  for (int bucket = 0; bucket < buckets; ++bucket) writeU32(out, uint32_t(network.outputBias[bucket]));
  // The checksum is computed before writeU32 appends to the vector, so it covers exactly the bytes
  // ahead of it, as readNetwork expects.
  writeU32(out, checksumOf(out.data(), out.size()));
  return out;
}

}  // namespace nnue
