// CRC-32 over a buffer by folding with carry-less multiplication, and the
// choice between it and the tables.
//
// The register of the reflected CRC is a polynomial over GF(2). Four 128-bit
// lanes take 64 bytes a step: each lane, multiplied by x^(512+32) and x^(512-32)
// mod P on its two halves, is folded onto the 16 bytes that lie 64 further on,
// which leaves the CRC unchanged. At the end the four lanes fold into one
// (x^(128+-32)), then 16 bytes a step; the last 128 bits shrink to 64 (x^64)
// and a Barrett reduction (floor(x^64 / P)) gives the 32-bit register. What is
// left of the buffer, under 16 bytes, goes through the tables. The constants
// are those powers of x mod P, bit-reflected as the register is and shifted
// left by one, where the reflected multiply lands its product.
//
// The multiply needs PCLMULQDQ (and SSE4.1 for the last extract), so the
// folding function alone is compiled for them, and it is called only where
// the CPU says it has them; QVRZ_CRC_TABLES makes the door use the tables
// everywhere, to check the fallback on a CPU that has the instructions.
#include <cstdlib>
#include <cstring>

#include "zmodem/link/crc.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {

// x^544, x^480; x^160, x^96; x^64 mod P; P and floor(x^64 / P): reflected.
constexpr long long K544 = 0x154442bd4, K480 = 0x1c6e41596;
constexpr long long K160 = 0x1751997d0, K96 = 0x0ccaa009e;
constexpr long long K64 = 0x163cd6124;
constexpr long long Polynomial = 0x1db710641, Mu = 0x1f7011641;

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const uint8_t* Data) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data));
}

// Lane times the two constants of Keys, half by half, onto Next.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i Lane, __m128i Keys, __m128i Next) {
  __m128i Low = _mm_clmulepi64_si128(Lane, Keys, 0x00);
  __m128i High = _mm_clmulepi64_si128(Lane, Keys, 0x11);
  return _mm_xor_si128(_mm_xor_si128(Low, High), Next);
}

// The 32-bit register from the last 128-bit lane.
__attribute__((target("pclmul,sse4.1"))) uint32_t Reduce(__m128i Lane) {
  const __m128i Low32 = _mm_setr_epi32(-1, 0, -1, 0);
  __m128i Product = _mm_clmulepi64_si128(Lane, _mm_set_epi64x(K96, K160), 0x10);
  Lane = _mm_xor_si128(_mm_srli_si128(Lane, 8), Product);
  Product = _mm_srli_si128(Lane, 4);
  Lane = _mm_clmulepi64_si128(_mm_and_si128(Lane, Low32), _mm_set_epi64x(0, K64), 0x00);
  Lane = _mm_xor_si128(Lane, Product);
  const __m128i Barrett = _mm_set_epi64x(Mu, Polynomial);
  Product = _mm_clmulepi64_si128(_mm_and_si128(Lane, Low32), Barrett, 0x10);
  Product = _mm_clmulepi64_si128(_mm_and_si128(Product, Low32), Barrett, 0x00);
  return uint32_t(_mm_extract_epi32(_mm_xor_si128(Lane, Product), 1));
}

}  // namespace

bool Crc32FoldingAvailable() { return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"); }

__attribute__((target("pclmul,sse4.1"))) uint32_t UpdateCrc32Folded(const uint8_t* Data, size_t Count,
                                                                     uint32_t Crc) {
  if (Count < 64) return UpdateCrc32Slices(Data, Count, Crc);
  __m128i Lanes[4] = {_mm_xor_si128(Load(Data), _mm_cvtsi32_si128(int(Crc))), Load(Data + 16),
                      Load(Data + 32), Load(Data + 48)};
  Data += 64;
  Count -= 64;
  const __m128i By512 = _mm_set_epi64x(K480, K544);
  for (; Count >= 64; Data += 64, Count -= 64)
    for (int I = 0; I < 4; ++I) Lanes[I] = Fold(Lanes[I], By512, Load(Data + 16 * I));
  const __m128i By128 = _mm_set_epi64x(K96, K160);
  __m128i Lane = Lanes[0];
  for (int I = 1; I < 4; ++I) Lane = Fold(Lane, By128, Lanes[I]);
  for (; Count >= 16; Data += 16, Count -= 16) Lane = Fold(Lane, By128, Load(Data));
  return UpdateCrc32Slices(Data, Count, Reduce(Lane));
}

#else

bool Crc32FoldingAvailable() { return false; }

uint32_t UpdateCrc32Folded(const uint8_t* Data, size_t Count, uint32_t Crc) {
  return UpdateCrc32Slices(Data, Count, Crc);
}

#endif

namespace {

using Crc32Step = uint32_t (*)(const uint8_t*, size_t, uint32_t);

bool TablesAsked() {
  const char* Value = std::getenv("QVRZ_CRC_TABLES");
  return Value && *Value && std::strcmp(Value, "0") != 0;
}

Crc32Step ChooseCrc32Step() {
  if (!TablesAsked() && Crc32FoldingAvailable()) return UpdateCrc32Folded;
  return UpdateCrc32Slices;
}

}  // namespace

uint32_t UpdateCrc32Block(const uint8_t* Data, size_t Count, uint32_t Crc) {
  static const Crc32Step Step = ChooseCrc32Step();
  return Step(Data, Count, Crc);
}
