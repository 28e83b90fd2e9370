// Coverage for libFuzzer from g++: g++ 12 only instruments with -fsanitize-coverage=trace-pc (one call
// per basic block) and trace-cmp, while libFuzzer reads 8-bit counters. Each traced block bumps the
// counter its return address hashes to; libFuzzer sees the counters as one module. Its own trace-pc
// handler (which refuses that mode) is overridden at link time.

#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* debut, std::uint8_t* fin);

namespace {

constexpr std::size_t nombre_compteurs = std::size_t{1} << 16;
alignas(64) std::uint8_t compteurs[nombre_compteurs];

struct Inscription {
    Inscription() { __sanitizer_cov_8bit_counters_init(compteurs, compteurs + nombre_compteurs); }
} inscription;

}  // namespace

extern "C" __attribute__((no_sanitize_address, no_sanitize_undefined, no_sanitize_coverage)) void
__sanitizer_cov_trace_pc() {
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    const std::uint64_t h = (static_cast<std::uint64_t>(pc) ^ (static_cast<std::uint64_t>(pc) >> 17)) *
                            0x9E3779B97F4A7C15ull;
    ++compteurs[(h >> 48) & (nombre_compteurs - 1)];
}

// g++ also traces floating-point comparisons, which libFuzzer does not take: nothing to learn there.
extern "C" __attribute__((no_sanitize_address, no_sanitize_undefined, no_sanitize_coverage)) void
__sanitizer_cov_trace_cmpf(float, float) {}
extern "C" __attribute__((no_sanitize_address, no_sanitize_undefined, no_sanitize_coverage)) void
__sanitizer_cov_trace_cmpd(double, double) {}
