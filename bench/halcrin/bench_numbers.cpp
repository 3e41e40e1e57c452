// Modular exponentiation at the sizes the login uses, beside OpenSSL's BN_mod_exp on the same operands: the
// SRP group (1024-bit odd modulus, 256-bit exponent) and the RSA public operation (2048-bit modulus,
// e = 65537).

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <openssl/bn.h>

#include <benchmark/benchmark.h>

#include "halcrin/map.h"

using namespace halcrin;

namespace {

using Bytes = std::vector<uint8_t>;

// Fixed operands: a modulus of exactly the given bits, odd; a base below it; an exponent.
struct Operands {
    Bytes modulus;
    Bytes base;
    Bytes exponent;
};

// Takes the low byte of each draw, so a generator in the same state always gives the same bytes.
Bytes randomBytes(std::mt19937_64& rng, size_t n) {
    Bytes out(n);
    for (uint8_t& b : out) {
        b = static_cast<uint8_t>(rng());
    }
    return out;
}

// Seeded from the sizes alone, so every run measures the same operands: the SRP set uses seed 1024
// * 1000 + 256 = 1024256 and the RSA set 2048017.
Operands makeOperands(uint32_t modulusBits, uint32_t exponentBits) {
    std::mt19937_64 rng(modulusBits * 1000 + exponentBits);
    Operands o;
    o.modulus = randomBytes(rng, modulusBits / 8);
    // The top bit gives the modulus exactly modulusBits bits. The operands are big-endian, so the
    // last byte is the least significant one.
    o.modulus.front() |= 0x80;
    o.modulus.back() |= 1;
    o.base = randomBytes(rng, modulusBits / 8);
    // Base and modulus have the same length, so clearing the base's top bit while the modulus has
    // it set keeps the base below the modulus.
    o.base.front() &= 0x7F;
    // 17 selects the RSA public exponent 65537, the 17-bit value 01 00 01.
    if (exponentBits == 17) {
        o.exponent = {0x01, 0x00, 0x01};
    } else {
        o.exponent = randomBytes(rng, exponentBits / 8);
        // The top bit makes a random exponent exactly exponentBits long, 256 bits for SRP.
        o.exponent.front() |= 0x80;
    }
    return o;
}

// Owns one buffer from map_alloc of bytes / 4 + 2 + extraWords words (34 for a 128-byte modulus),
// filled from big-endian bytes and freed with map_free.
struct Number {
    explicit Number(const Bytes& bytes, uint32_t extraWords = 0)
        : p(map_alloc(static_cast<uint32_t>(bytes.size() / 4 + 2 + extraWords))) {
        map_from_bytes(MAP_BIG_ENDIAN, static_cast<uint32_t>(bytes.size()), bytes.data(), p);
    }
    ~Number() { map_free(p); }
    uint32_t* p;
};

// The operands and the result buffer are prepared before the loop, so only map_exp is timed; a
// nonzero return is reported as an error.
void runOurs(benchmark::State& state, const Operands& o) {
    const Number x(o.base);
    const Number e(o.exponent);
    const Number m(o.modulus);
    Number out(Bytes{}, m.p[0] + 2);
    for (auto _ : state) {
        if (map_exp(x.p, e.p, m.p, out.p) != 0) {
            state.SkipWithError("map_exp failed");
        }
        benchmark::DoNotOptimize(out.p[1]);
    }
}

// BN_bin2bn reads the same big-endian bytes, so both libraries work on equal numbers. The context
// and numbers are made once outside the timed loop and freed after it.
void runOpenSsl(benchmark::State& state, const Operands& o) {
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* x = BN_bin2bn(o.base.data(), static_cast<int>(o.base.size()), nullptr);
    BIGNUM* e = BN_bin2bn(o.exponent.data(), static_cast<int>(o.exponent.size()), nullptr);
    BIGNUM* m = BN_bin2bn(o.modulus.data(), static_cast<int>(o.modulus.size()), nullptr);
    BIGNUM* r = BN_new();
    for (auto _ : state) {
        if (BN_mod_exp(r, x, e, m, ctx) != 1) {
            state.SkipWithError("BN_mod_exp failed");
        }
        benchmark::DoNotOptimize(r);
    }
    BN_free(r);
    BN_free(m);
    BN_free(e);
    BN_free(x);
    BN_CTX_free(ctx);
}

// Function-local statics are built on first use and then shared, so each pair of benchmarks
// compares the two libraries on identical operands.
const Operands& srp() {
    static const Operands o = makeOperands(1024, 256);
    return o;
}

const Operands& rsa() {
    static const Operands o = makeOperands(2048, 17);
    return o;
}

void BM_SrpExp_Halcrin(benchmark::State& state) {
    runOurs(state, srp());
}
void BM_SrpExp_OpenSsl(benchmark::State& state) {
    runOpenSsl(state, srp());
}
void BM_Rsa2048Public_Halcrin(benchmark::State& state) {
    runOurs(state, rsa());
}
void BM_Rsa2048Public_OpenSsl(benchmark::State& state) {
    runOpenSsl(state, rsa());
}

// All four report in microseconds, so the figures of each pair read side by side.
BENCHMARK(BM_SrpExp_Halcrin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SrpExp_OpenSsl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rsa2048Public_Halcrin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rsa2048Public_OpenSsl)->Unit(benchmark::kMicrosecond);

} // namespace
