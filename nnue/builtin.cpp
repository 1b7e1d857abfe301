// The build names the network file in OSPREY_NETWORK_FILE, a string with its
// path (CMakeLists.txt's OSPREY_NETWORK, which the makefile reads too), and
// the assembler takes the file's bytes into the program's read-only data
// with .incbin.  The symbols carry the C prefix of the target (an underscore
// on 32-bit Windows); the read-only data section is .rodata in an ELF object
// and .rdata in a PE/COFF one.
#include "nnue/builtin.h"


#ifndef OSPREY_NETWORK_FILE
#error "OSPREY_NETWORK_FILE must name the network file to build in"
#endif

#define OSPREY_TEXT(x) #x
#define OSPREY_STRING(x) OSPREY_TEXT(x)
#define OSPREY_SYMBOL(name) OSPREY_STRING(__USER_LABEL_PREFIX__) #name

#if defined(__ELF__)
#define OSPREY_READ_ONLY_DATA ".pushsection .rodata\n"
#define OSPREY_PREVIOUS_SECTION ".popsection\n"
#else
#define OSPREY_READ_ONLY_DATA ".section .rdata,\"dr\"\n"
#define OSPREY_PREVIOUS_SECTION ".text\n"
#endif

// The file's bytes, and their number in a 32-bit word after them.
asm(OSPREY_READ_ONLY_DATA
    ".balign 16\n"
    ".globl " OSPREY_SYMBOL(ospreyNetworkData) "\n"
    OSPREY_SYMBOL(ospreyNetworkData) ":\n"
    ".incbin \"" OSPREY_NETWORK_FILE "\"\n"
    OSPREY_SYMBOL(ospreyNetworkEnd) ":\n"
    ".balign 4\n"
    ".globl " OSPREY_SYMBOL(ospreyNetworkSize) "\n"
    OSPREY_SYMBOL(ospreyNetworkSize) ":\n"
    ".long " OSPREY_SYMBOL(ospreyNetworkEnd) " - " OSPREY_SYMBOL(ospreyNetworkData) "\n"
    OSPREY_PREVIOUS_SECTION);

extern "C" const uint8_t ospreyNetworkData[];
extern "C" const uint32_t ospreyNetworkSize;

namespace nnue {

BuiltInFile builtInFile() {
  const char* path = OSPREY_NETWORK_FILE;
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return {ospreyNetworkData, ospreyNetworkSize, name};
}

}  // namespace nnue
