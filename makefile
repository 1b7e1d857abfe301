# Builds kestrel without CMake, for testing frameworks such as OpenBench whose
# workers run "make EXE=<name>":
#   make                          ./kestrel
#   make EXE=Osprey-0123abcd      ./Osprey-0123abcd (.exe added on Windows)
#   make CXX=clang++ CXXFLAGS="-O3 -march=native"
# Every .cpp file of the subsystem folders is compiled, but for the tests'
# harness (platform/testing/); the objects go to a folder under build/make
# named after the compiler and its flags, so a change of either never links
# stale objects.  "make -j" compiles in parallel.
EXE ?= kestrel
CXX ?= g++
CXXFLAGS ?= -O3

# The source folders, lowest first; CMakeLists.txt names the same folders in
# its OSPREY_DIRS: the two lists must stay in step (tests/include_order.py
# checks it).
DIRS := platform util board movegen eval tablebase search uci book tools app
# platform/testing/ is the tests' harness, not part of the program.
SOURCES := $(filter-out platform/testing/%,$(foreach dir,$(DIRS),$(wildcard $(dir)/*.cpp $(dir)/*/*.cpp)))

# Syzygy tables through the Fathom library (Debian: libfathom-dev) when the
# compiler finds its header and library: a tiny program is compiled and
# linked to find out.  Otherwise the program has no tablebase support.
FATHOM_TEST := build/make/fathom-test$(if $(filter Windows_NT,$(OS)),.exe)
FATHOM := $(shell mkdir -p build/make && \
  printf '\043include <tbprobe.h>\nint main() { return tb_init("") ? 0 : 1; }\n' | \
  $(CXX) $(CXXFLAGS) $(LDFLAGS) -x c++ - -o $(FATHOM_TEST) -lfathom >/dev/null 2>&1 && echo yes; \
  rm -f $(FATHOM_TEST))
ifeq ($(FATHOM),yes)
  SOURCES := $(filter-out tablebase/none.cpp,$(SOURCES))
  LIBS := -lfathom
else
  SOURCES := $(filter-out tablebase/fathom.cpp,$(SOURCES))
  LIBS :=
  $(info Fathom (libfathom-dev) not found: building without Syzygy tablebase support)
endif

# The version is CMakeLists.txt's project version (util/version.h).
VERSION := $(shell sed -n 's/^project.Osprey VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
REQUIRED := -std=c++20 -I. -Wall -Wextra -MMD -MP -DOSPREY_VERSION='"$(VERSION)"'
ifeq ($(OS),Windows_NT)
  SUFFIX := .exe
  LDFLAGS_OS := -static -pthread
  # As in CMakeLists.txt: no .refptr indirection for the globals of 64-bit
  # programs, and 32-bit ones keep their bitboards in SSE registers.
  MACHINE := $(shell $(CXX) -dumpmachine)
  ifneq ($(findstring x86_64,$(MACHINE)),)
    REQUIRED += -mcmodel=small
  else ifneq ($(filter i%86-w64-mingw32 i%86-pc-mingw32,$(MACHINE)),)
    REQUIRED += -mno-stackrealign
  endif
else
  SUFFIX :=
  # A position-dependent program reaches its tables with absolute addresses.
  REQUIRED += -fno-pie
  LDFLAGS_OS := -no-pie -pthread
endif
REQUIRED += -pthread

TARGET := $(patsubst %$(SUFFIX)$(SUFFIX),%$(SUFFIX),$(EXE)$(SUFFIX))
OBJDIR := build/make/$(firstword $(shell echo '$(CXX) $(CXXFLAGS) $(LDFLAGS) $(VERSION)' | cksum))
OBJECTS := $(SOURCES:%.cpp=$(OBJDIR)/%.o)

.PHONY: all clean
all: $(TARGET)

$(TARGET): $(OBJECTS)
	$(CXX) $(CXXFLAGS) $(LDFLAGS) $(LDFLAGS_OS) -o $@ $(OBJECTS) $(LIBS)

$(OBJDIR)/%.o: %.cpp
	@mkdir -p $(dir $@)
	$(CXX) $(CXXFLAGS) $(REQUIRED) -c -o $@ $<

clean:
	rm -rf build/make

-include $(OBJECTS:.o=.d)
