# Builds kestrel without CMake, for testing frameworks such as OpenBench whose
# workers run "make EXE=<name>":
#   make                          ./kestrel, profile-guided (see below)
#   make EXE=Osprey-0123abcd      ./Osprey-0123abcd (.exe added on Windows)
#   make CXX=clang++ CXXFLAGS="-O3 -march=native"
#   make plain                    ./kestrel without a profile (also: make PGO=no)
#   make clean                    removes every build's objects
# The default build is profile-guided: an instrumented program is built and
# runs "bench", and the program is compiled again with the counts it wrote
# (g++ -fprofile-use; clang++ with llvm-profdata).  Where that cannot be done
# (the compiler cannot instrument, clang++ has no llvm-profdata, or the
# instrumented program does not run, as when it is cross-compiled) make says
# so on one line and builds the plain program.  PGO_RUN names a command that
# runs the instrumented program (an emulator, say), and LLVM_PROFDATA
# clang++'s llvm-profdata where clang++ -print-prog-name does not find it.
# Every .cpp file of the subsystem folders is compiled, but for the tests'
# harness (platform/testing/); the objects go to a
# folder under build/make named after the compiler and its flags, so a change
# of either never links stale objects, and the instrumented and the
# profile-guided objects have folders of their own beside the plain ones.
# "make -j" compiles in parallel.
EXE ?= kestrel
CXX ?= g++
CXXFLAGS ?= -O3
PGO ?= yes
PGO_RUN ?=

# The source folders, lowest first; CMakeLists.txt names the same folders in
# its OSPREY_DIRS: the two lists must stay in step (tests/include_order.py
# checks it).
DIRS := platform util board movegen eval tablebase nnue search uci book tools app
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
VERSION := $(shell sed -n 's/^project.Osprey VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt 2>/dev/null)
ifeq ($(VERSION),)
  $(error no project version found in CMakeLists.txt, which the makefile reads it from)
endif
# The network built into the program is the file CMakeLists.txt names in its
# OSPREY_NETWORK; nnue/builtin.cpp takes it in with the assembler's .incbin.
NETWORK := $(shell sed -n 's/^set.OSPREY_NETWORK \([^ ]*\).$$/\1/p' CMakeLists.txt 2>/dev/null)
ifeq ($(NETWORK),)
  $(error no OSPREY_NETWORK found in CMakeLists.txt, which the makefile reads the built-in network's file from)
endif
REQUIRED := -std=c++20 -I. -Wall -Wextra -MMD -MP -DOSPREY_VERSION='"$(VERSION)"'
ifeq ($(OS),Windows_NT)
  SUFFIX := .exe
  LDFLAGS_OS := -static -pthread
  # As in CMakeLists.txt: no .refptr indirection for the globals of 64-bit
  # programs; 32-bit ones keep their bitboards in SSE registers and are
  # large-address aware (4 GB of address space on a 64-bit Windows, not 2).
  MACHINE := $(shell $(CXX) -dumpmachine)
  ifneq ($(findstring x86_64,$(MACHINE)),)
    REQUIRED += -mcmodel=small
  else ifneq ($(filter i%86-w64-mingw32 i%86-pc-mingw32,$(MACHINE)),)
    REQUIRED += -mno-stackrealign
    LDFLAGS_OS += -Wl,--large-address-aware
  endif
else
  SUFFIX :=
  # A position-dependent program reaches its tables with absolute addresses.
  REQUIRED += -fno-pie
  LDFLAGS_OS := -no-pie -pthread
endif
REQUIRED += -pthread

TARGET := $(patsubst %$(SUFFIX)$(SUFFIX),%$(SUFFIX),$(EXE)$(SUFFIX))
OBJDIR := build/make/$(firstword $(shell echo '$(CXX) $(CXXFLAGS) $(LDFLAGS) $(VERSION) $(NETWORK)' | cksum))
# The three builds: plain, instrumented and profile-guided.  Each links its
# program in its own folder; $(TARGET) is a copy of the plain or the
# profile-guided one.
PLAIN := $(OBJDIR)
INSTRUMENTED := $(OBJDIR)-instrumented
PROFILED := $(OBJDIR)-profiled
# The training run's counts and log; "trained" is there once they are.
PROFILE := $(OBJDIR)-profile
PROGRAM := kestrel$(SUFFIX)

# How the compiler instruments and reads counts.  g++ writes a .gcda file
# beside each instrumented object; the training run copies them beside the
# profile-guided objects, which have the same paths in their own folder.  The
# training run is one thread, so the counters need no atomic updates.  As in
# the pgo preset (cmake/pgo.cmake), g++'s profile-guided program is link-time
# optimised and does not unroll or peel loops or copy blocks with the tracer.
# clang++ writes raw counts that llvm-profdata (of the compiler's own version)
# merges.
ifneq ($(findstring clang,$(shell $(CXX) --version 2>/dev/null)),)
  COMPILER := clang
  LLVM_PROFDATA ?= $(shell $(CXX) -print-prog-name=llvm-profdata 2>/dev/null)
  PROFDATA := $(shell command -v $(LLVM_PROFDATA) 2>/dev/null)
  GENERATE := -fprofile-generate=$(CURDIR)/$(PROFILE)
  USE := -fprofile-use=$(CURDIR)/$(PROFILE)/kestrel.profdata
else
  COMPILER := gcc
  GENERATE := -fprofile-generate -fprofile-update=single -flto=auto
  USE := -fprofile-use -fno-unroll-loops -fno-peel-loops -fno-tracer -flto=auto
endif

# Why this build is plain (empty for a profile-guided one).  The compiler is
# tried only where the answer is wanted: not in "make clean", nor in the makes
# of single steps that the profile-guided build starts.
TRY_PGO := $(if $(filter-out all $(TARGET),$(or $(MAKECMDGOALS),all)),,yes)
ifneq ($(PGO),yes)
  NO_PGO := PGO=$(PGO)
else ifeq ($(TRY_PGO),yes)
  ifeq ($(COMPILER)$(PROFDATA),clang)
    NO_PGO := no llvm-profdata for $(CXX)
  else ifneq ($(shell tmp=$$(mktemp -d) && echo 'int main() {}' >$$tmp/t.cpp && \
                $(CXX) $(GENERATE) -o $$tmp/t $$tmp/t.cpp >/dev/null 2>&1 && echo yes; rm -rf $$tmp),yes)
    NO_PGO := $(CXX) cannot build a program with $(GENERATE)
  endif
endif

.PHONY: all plain clean FORCE
all: $(TARGET)

plain:
	@$(MAKE) --no-print-directory PGO=no

ifeq ($(NO_PGO),)
# Which build $(TARGET) copies is known only after the training run, so that
# run is made by a make of its own first.
$(TARGET): FORCE
	@$(MAKE) --no-print-directory $(PROFILE)/trained
	@if [ -e $(PROFILE)/trained ]; then \
	  $(MAKE) --no-print-directory $(PROFILED)/$(PROGRAM) && { cmp -s $(PROFILED)/$(PROGRAM) $@ || cp -f $(PROFILED)/$(PROGRAM) $@; }; \
	else \
	  echo "make: no profile-guided build (the instrumented program's bench failed, see $(PROFILE)/bench.log); plain build" && \
	  $(MAKE) --no-print-directory PGO=no; \
	fi
else
$(TARGET): $(PLAIN)/$(PROGRAM) FORCE
	$(if $(filter PGO=%,$(NO_PGO)),,@echo "make: no profile-guided build ($(NO_PGO)); plain build")
	@cmp -s $< $@ || cp -f $< $@
endif

# The instrumented program runs bench from no counts (old ones would be added
# to), with the evaluation and with the built-in network; g++'s counts then go beside the profile-guided objects, clang++'s are
# merged.  When the program fails, "trained" is not made and this build is plain.
ifeq ($(COMPILER),clang)
  TAKE_COUNTS := $(PROFDATA) merge -o kestrel.profdata *.profraw
else
  TAKE_COUNTS := (cd $(CURDIR)/$(INSTRUMENTED) && find . -name '*.gcda' | while read -r counts; do \
    mkdir -p $(CURDIR)/$(PROFILED)/$${counts%/*} && cp $$counts $(CURDIR)/$(PROFILED)/$$counts || exit 1; done)
endif
$(PROFILE)/trained: $(INSTRUMENTED)/$(PROGRAM)
	@rm -rf $(PROFILE) && mkdir -p $(PROFILE)
	@find $(INSTRUMENTED) $(wildcard $(PROFILED)) -name '*.gcda' -exec rm -f {} +
	cd $(PROFILE) && $(PGO_RUN) $(CURDIR)/$< bench >bench.log 2>&1 && \
	  $(PGO_RUN) $(CURDIR)/$< bench 12 nnue >>bench.log 2>&1 && $(TAKE_COUNTS) && touch trained || true

$(PLAIN)/$(PROGRAM) $(INSTRUMENTED)/$(PROGRAM) $(PROFILED)/$(PROGRAM):
	$(CXX) $(CXXFLAGS) $(STAGE_FLAGS) $(LDFLAGS) $(LDFLAGS_OS) -o $@ $^ $(LIBS)

$(PLAIN)/$(PROGRAM): $(SOURCES:%.cpp=$(PLAIN)/%.o)
$(INSTRUMENTED)/$(PROGRAM): STAGE_FLAGS := $(GENERATE)
$(INSTRUMENTED)/$(PROGRAM): $(SOURCES:%.cpp=$(INSTRUMENTED)/%.o)
$(PROFILED)/$(PROGRAM): STAGE_FLAGS := $(USE)
$(PROFILED)/$(PROGRAM): $(SOURCES:%.cpp=$(PROFILED)/%.o)

# The object that holds the network is made again when its file changes.
# The assembler finds the file by the path relative to the top folder, where
# the plain objects are compiled and every program is linked (g++'s link-time
# optimisation assembles there); the instrumented and the profile-guided
# objects are compiled in their own folders, which get a copy at that path.
$(PLAIN)/nnue/builtin.o $(INSTRUMENTED)/nnue/builtin.o $(PROFILED)/nnue/builtin.o: \
  EMBED := -DOSPREY_NETWORK_FILE='"$(NETWORK)"'
$(PLAIN)/nnue/builtin.o: $(NETWORK)
$(INSTRUMENTED)/nnue/builtin.o: $(INSTRUMENTED)/$(NETWORK)
$(PROFILED)/nnue/builtin.o: $(PROFILED)/$(NETWORK)
$(INSTRUMENTED)/$(NETWORK) $(PROFILED)/$(NETWORK): $(NETWORK)
	@mkdir -p $(dir $@)
	cp -f $< $@

$(PLAIN)/%.o: %.cpp
	@mkdir -p $(dir $@)
	$(CXX) $(CXXFLAGS) $(REQUIRED) $(EMBED) -c -o $@ $<

# g++ names the functions local to a file in its counts after the object's
# path, so both builds compile in their own folder, to the same relative paths.
IN_FOLDER = cd $(1) && $(CXX) $(CXXFLAGS) $(2) $(REQUIRED:-I.=-I$(CURDIR)) $(EMBED) -MT $@ -c -o $*.o $(CURDIR)/$<

$(INSTRUMENTED)/%.o: %.cpp
	@mkdir -p $(dir $@)
	$(call IN_FOLDER,$(INSTRUMENTED),$(GENERATE))

# Every profile-guided object is compiled again after a training run.
$(PROFILED)/%.o: %.cpp $(PROFILE)/trained
	@mkdir -p $(dir $@)
	$(call IN_FOLDER,$(PROFILED),$(USE))

clean:
	rm -rf build/make

-include $(wildcard $(foreach dir,$(PLAIN) $(INSTRUMENTED) $(PROFILED),$(SOURCES:%.cpp=$(dir)/%.d)))
