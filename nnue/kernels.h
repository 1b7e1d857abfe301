#pragma once
// The network's inner loops, in three versions that give the same numbers:
// plain code, which runs on any processor, and the x86 vector instruction
// sets SSE2 and AVX2, compiled for them in a build that may not assume them
// and chosen at run time where the processor has them.  The sums wrap as
// integer vector arithmetic wraps (the plain code computes them in unsigned
// integers), so no file's weights can make any version misbehave, and the
// wrapped results agree.
#include <cstdint>

#include "nnue/network.h"

namespace nnue {

enum class KernelSet { plain, sse2, avx2 };

struct Kernels {
  KernelSet set;
  const char* name;
  // out = in + the rows of `added` - the rows of `removed` (0 to 2 of each),
  // one perspective's hidden values, int16 wrapping; out may be in.  Every
  // pointer is aligned to 32 bytes.
  void (*update)(int16_t* out, const int16_t* in, const int16_t* const* added, int addedCount,
                 const int16_t* const* removed, int removedCount);
  // The output layer's sum without its bias: weights[i] times
  // clamp(us[i], 0, activationLimit) over the hidden values, then
  // weights[hidden + i] times those of `them`, int32 wrapping.  Every
  // pointer is aligned to 32 bytes.
  int32_t (*output)(const int16_t* us, const int16_t* them, const int16_t* weights);
};

// Whether this processor (and this build) can run the set.
bool kernelsAvailable(KernelSet set);
// The set's kernels; the plain ones when it is not available.
const Kernels& kernelsOf(KernelSet set);
// The fastest set this processor runs, found once.
const Kernels& bestKernels();

}  // namespace nnue
