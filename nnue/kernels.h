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
  // The accumulators of both perspectives after A rows are added and R rows
  // taken off (0 to 2 each): out = in + the added rows - the removed ones,
  // int16 wrapping, for White's hidden values (out[0 ... hidden - 1]) and
  // then Black's (out[hidden ... 2 * hidden - 1]); `rows` holds White's A
  // added rows, its R removed rows, then Black's.  out may be in.  Every
  // pointer is aligned to 32 bytes.
  using Update = void (*)(int16_t* out, const int16_t* in, const int16_t* const* rows);

  KernelSet set;
  const char* name;
  Update update[3][3];  // by A and R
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
