#include "nnue/kernels.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OSPREY_X86_KERNELS 1
#else
#define OSPREY_X86_KERNELS 0
#endif

namespace nnue {

namespace {

using Row = const int16_t*;

// The A + R rows of one perspective, taken into locals, so that the stores
// into the accumulators (which could alias the caller's array of rows) do
// not make the compiler load them again.
template <int A, int R>
struct RowsOf {
  Row row[A + R > 0 ? A + R : 1];
  explicit RowsOf(const Row* rows) {
    for (int j = 0; j < A + R; ++j) row[j] = rows[j];
  }
};

// Plain code: the sums in int, which holds them exactly, and narrowed to
// int16 (modulo 2^16, as the vector adds wrap); the output's products in int
// (at most 255 x 32768 in size) added up as unsigned, modulo 2^32.
struct Plain {
  template <int A, int R>
  static void update(int16_t* out, const int16_t* in, const Row* rows) {
    for (int p = 0; p < 2; ++p, out += hidden, in += hidden, rows += A + R) {
      const RowsOf<A, R> r(rows);
      for (int i = 0; i < hidden; ++i) {
        int v = in[i];
        if constexpr (A > 0) v += r.row[0][i];
        if constexpr (A > 1) v += r.row[1][i];
        if constexpr (R > 0) v -= r.row[A][i];
        if constexpr (R > 1) v -= r.row[A + 1][i];
        out[i] = int16_t(v);
      }
    }
  }
  static int32_t output(const int16_t* us, const int16_t* them, const int16_t* weights) {
    uint32_t sum = 0;
    for (int i = 0; i < hidden; ++i) sum += uint32_t(std::clamp<int>(us[i], 0, activationLimit) * weights[i]);
    for (int i = 0; i < hidden; ++i)
      sum += uint32_t(std::clamp<int>(them[i], 0, activationLimit) * weights[hidden + i]);
    return int32_t(sum);
  }
};

#if OSPREY_X86_KERNELS

// SSE2: eight values a register.  _mm_madd_epi16 multiplies the clamped
// values (0 ... 255) by the weights and adds pairs of products, which cannot
// overflow int32; the rest wraps as the plain code does.
struct Sse2 {
  template <int A, int R>
  [[gnu::target("sse2")]] static void update(int16_t* out, const int16_t* in, const Row* rows) {
    for (int p = 0; p < 2; ++p, out += hidden, in += hidden, rows += A + R) {
      const RowsOf<A, R> r(rows);
      for (int i = 0; i < hidden; i += 8) {
        __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(in + i));
        if constexpr (A > 0) v = _mm_add_epi16(v, _mm_load_si128(reinterpret_cast<const __m128i*>(r.row[0] + i)));
        if constexpr (A > 1) v = _mm_add_epi16(v, _mm_load_si128(reinterpret_cast<const __m128i*>(r.row[1] + i)));
        if constexpr (R > 0) v = _mm_sub_epi16(v, _mm_load_si128(reinterpret_cast<const __m128i*>(r.row[A] + i)));
        if constexpr (R > 1) v = _mm_sub_epi16(v, _mm_load_si128(reinterpret_cast<const __m128i*>(r.row[A + 1] + i)));
        _mm_store_si128(reinterpret_cast<__m128i*>(out + i), v);
      }
    }
  }
  [[gnu::target("sse2")]] static int32_t output(const int16_t* us, const int16_t* them, const int16_t* weights) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i limit = _mm_set1_epi16(activationLimit);
    __m128i sumUs = zero, sumThem = zero;
    for (int i = 0; i < hidden; i += 8) {
      const __m128i a = _mm_min_epi16(_mm_max_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(us + i)), zero), limit);
      const __m128i b =
          _mm_min_epi16(_mm_max_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(them + i)), zero), limit);
      sumUs = _mm_add_epi32(sumUs, _mm_madd_epi16(a, _mm_load_si128(reinterpret_cast<const __m128i*>(weights + i))));
      sumThem = _mm_add_epi32(
          sumThem, _mm_madd_epi16(b, _mm_load_si128(reinterpret_cast<const __m128i*>(weights + hidden + i))));
    }
    __m128i sum = _mm_add_epi32(sumUs, sumThem);
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));  // lanes 2, 3 onto 0, 1
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));  // lane 1 onto 0
    return _mm_cvtsi128_si32(sum);
  }
};

// AVX2: sixteen values a register, otherwise as SSE2.  Nothing of 32 bytes
// goes to the stack (a 64-bit Windows program cannot align its stack to 32
// bytes): the values stay in registers.
struct Avx2 {
  template <int A, int R>
  [[gnu::target("avx2")]] static void update(int16_t* out, const int16_t* in, const Row* rows) {
    for (int p = 0; p < 2; ++p, out += hidden, in += hidden, rows += A + R) {
      const RowsOf<A, R> r(rows);
      for (int i = 0; i < hidden; i += 16) {
        __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(in + i));
        if constexpr (A > 0) v = _mm256_add_epi16(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(r.row[0] + i)));
        if constexpr (A > 1) v = _mm256_add_epi16(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(r.row[1] + i)));
        if constexpr (R > 0) v = _mm256_sub_epi16(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(r.row[A] + i)));
        if constexpr (R > 1)
          v = _mm256_sub_epi16(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(r.row[A + 1] + i)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(out + i), v);
      }
    }
  }
  [[gnu::target("avx2")]] static int32_t output(const int16_t* us, const int16_t* them, const int16_t* weights) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i limit = _mm256_set1_epi16(activationLimit);
    __m256i sumUs = zero, sumThem = zero;
    for (int i = 0; i < hidden; i += 16) {
      const __m256i a =
          _mm256_min_epi16(_mm256_max_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(us + i)), zero), limit);
      const __m256i b = _mm256_min_epi16(
          _mm256_max_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(them + i)), zero), limit);
      sumUs = _mm256_add_epi32(sumUs,
                               _mm256_madd_epi16(a, _mm256_load_si256(reinterpret_cast<const __m256i*>(weights + i))));
      sumThem = _mm256_add_epi32(
          sumThem, _mm256_madd_epi16(b, _mm256_load_si256(reinterpret_cast<const __m256i*>(weights + hidden + i))));
    }
    const __m256i sum8 = _mm256_add_epi32(sumUs, sumThem);
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(sum8), _mm256_extracti128_si256(sum8, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return _mm_cvtsi128_si32(sum);
  }
};

#endif

// A set's kernels: its update for every A and R, and its output.
template <typename Set>
constexpr Kernels kernelsOfSet(KernelSet set, const char* name) {
  return Kernels{set,
                 name,
                 {{Set::template update<0, 0>, Set::template update<0, 1>, Set::template update<0, 2>},
                  {Set::template update<1, 0>, Set::template update<1, 1>, Set::template update<1, 2>},
                  {Set::template update<2, 0>, Set::template update<2, 1>, Set::template update<2, 2>}},
                 Set::output};
}

const Kernels plainKernels = kernelsOfSet<Plain>(KernelSet::plain, "plain");
#if OSPREY_X86_KERNELS
const Kernels sse2Kernels = kernelsOfSet<Sse2>(KernelSet::sse2, "SSE2");
const Kernels avx2Kernels = kernelsOfSet<Avx2>(KernelSet::avx2, "AVX2");
#endif

}  // namespace

bool kernelsAvailable(KernelSet set) {
#if OSPREY_X86_KERNELS
  __builtin_cpu_init();
  if (set == KernelSet::sse2) return __builtin_cpu_supports("sse2");
  if (set == KernelSet::avx2) return __builtin_cpu_supports("avx2");
#endif
  return set == KernelSet::plain;
}

const Kernels& kernelsOf(KernelSet set) {
#if OSPREY_X86_KERNELS
  if (kernelsAvailable(set)) {
    if (set == KernelSet::sse2) return sse2Kernels;
    if (set == KernelSet::avx2) return avx2Kernels;
  }
#endif
  (void)set;
  return plainKernels;
}

const Kernels& bestKernels() {
  static const Kernels& best = kernelsOf(kernelsAvailable(KernelSet::avx2)   ? KernelSet::avx2
                                         : kernelsAvailable(KernelSet::sse2) ? KernelSet::sse2
                                                                             : KernelSet::plain);
  return best;
}

}  // namespace nnue
