/*
 * Runs a whole message through one of the DES, triple-DES or AES modes or MACs in a single call to
 * conv_mes. conv_mes checks the codes and the length and splits the input into a bulk of c bytes
 * and a tail of t bytes. It builds the key schedule into a Context on its stack and lets runBulk
 * process the bulk. A final stage then pads, unpads, finishes a partial block or closes a MAC,
 * continuing from the chaining register the bulk left in the Context, so the bulk must run first.
 */
#include "halcrin/cipher.h"

#include <cstring>

#include "halcrin/internal/aes.h"
#include "halcrin/internal/blockpadding.h"
#include "halcrin/internal/bytes.h"
#include "halcrin/internal/des.h"

namespace halcrin {

using namespace internal;

namespace {

// The values are the mode codes of conv_mes; its range check relies on CBC_ENCRYPT and CTR32 being
// the lowest and highest.
enum Mode : int {
    CBC_ENCRYPT = 0,
    CBC_DECRYPT = 1,
    CFB8_ENCRYPT = 2,
    CFB8_DECRYPT = 3,
    CFB_ENCRYPT = 4,
    CFB_DECRYPT = 5,
    OFB8 = 6,
    OFB = 7,
    CBC_MAC = 8,
    RETAIL_MAC = 9,
    CHAINED_MAC = 10,
    DES_CBC_MAC = 11,
    ECB_ENCRYPT = 12,
    ECB_DECRYPT = 13,
    CTR = 14,
    CTR32 = 15,
};

using BlockFunction = void (*)(const void* schedule, const uint8_t* in, uint8_t* out);

// These adapters give each cipher the common BlockFunction signature so runBulk can call through
// ctx.encrypt and ctx.decrypt; the single-key ones dereference one schedule, the triple-DES ones
// pass the DesSchedule array.
void desEncrypt(const void* s, const uint8_t* in, uint8_t* out) {
    des_encrypt(*static_cast<const DesSchedule*>(s), in, out);
}
void desDecrypt(const void* s, const uint8_t* in, uint8_t* out) {
    des_decrypt(*static_cast<const DesSchedule*>(s), in, out);
}
void des2Encrypt(const void* s, const uint8_t* in, uint8_t* out) {
    des2_encrypt(static_cast<const DesSchedule*>(s), in, out);
}
void des2Decrypt(const void* s, const uint8_t* in, uint8_t* out) {
    des2_decrypt(static_cast<const DesSchedule*>(s), in, out);
}
void des3Encrypt(const void* s, const uint8_t* in, uint8_t* out) {
    des3_encrypt(static_cast<const DesSchedule*>(s), in, out);
}
void des3Decrypt(const void* s, const uint8_t* in, uint8_t* out) {
    des3_decrypt(static_cast<const DesSchedule*>(s), in, out);
}
void aesEncrypt(const void* s, const uint8_t* in, uint8_t* out) {
    aes_encrypt(*static_cast<const AesSchedule*>(s), in, out);
}
void aesDecrypt(const void* s, const uint8_t* in, uint8_t* out) {
    aes_decrypt(*static_cast<const AesSchedule*>(s), in, out);
}

// The working context of one call; it lives on the call's stack and is cleared on every way out.
struct Context {
    // Only one algorithm is live per call, so the DES and AES schedules share storage.
    union {
        DesSchedule des[3]; // mode 9 keeps K2 in the second slot
        AesSchedule aes;
    } schedule;
    uint8_t reg[16]; // the chaining register, n bytes used
    uint32_t count;  // bytes run through the chained MAC
    uint32_t n;      // block size
    BlockFunction encrypt;
    BlockFunction decrypt;
    uint8_t block[16]; // the tail block of the final stage
    // Scratch for one keystream block or a saved ciphertext block, and in the chained MAC the
    // derived final key.
    uint8_t work[16];
};

// Indexed by alg, so only 0 to 6 are valid, which conv_mes checks before any call; 3 and 4 both
// give 16.
int keyBytes(int alg) {
    static const int bytes[7] = {8, 16, 24, 16, 16, 24, 32};
    return bytes[alg];
}

// DES and triple DES use one schedule for both directions; AES builds the one its direction needs.
void buildSchedule(Context& ctx, int alg, bool aesDecryption, const uint8_t* key) {
    switch (alg) {
    case 0:
        des_key_schedule(ctx.schedule.des[0], key);
        ctx.encrypt = desEncrypt;
        ctx.decrypt = desDecrypt;
        break;
    case 1:
        des2_key_schedule(ctx.schedule.des, key);
        ctx.encrypt = des2Encrypt;
        ctx.decrypt = des2Decrypt;
        break;
    case 2:
        des3_key_schedule(ctx.schedule.des, key);
        ctx.encrypt = des3Encrypt;
        ctx.decrypt = des3Decrypt;
        break;
    default:
        if (aesDecryption) {
            aes_decrypt_schedule(ctx.schedule.aes, key, keyBytes(alg));
        } else {
            aes_encrypt_schedule(ctx.schedule.aes, key, keyBytes(alg));
        }
        ctx.encrypt = aesEncrypt;
        ctx.decrypt = aesDecrypt;
        break;
    }
}

// out may equal a or b, since each byte is read before it is written; the modes xor into the
// register in place.
inline void xorBlock(uint8_t* out, const uint8_t* a, const uint8_t* b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = a[i] ^ b[i];
    }
}

// Mode 14 counts over bytes n-1 down to 1 and never carries into byte 0; mode 15 over the last four bytes.
void incrementCounter(uint8_t* reg, uint32_t n, bool last32Bits) {
    // For n 16 in mode 15, stop is 12, so bytes 15 down to 12 count, e.g. 00 00 00 ff becomes 00
    // 00 01 00; the carry moves left only while a byte wraps to 0.
    const uint32_t stop = last32Bits ? n - 4 : 1;
    for (uint32_t i = n; i-- > stop;) {
        if (++reg[i] != 0) {
            break;
        }
    }
}

// The bulk stage: c bytes, a whole number of blocks except for the byte-wise modes.
void runBulk(Context& ctx, int mode, const uint8_t* in, uint8_t* out, uint32_t c) {
    const void* ks = &ctx.schedule;
    const uint32_t n = ctx.n;
    uint8_t* reg = ctx.reg;
    uint8_t* work = ctx.work;
    switch (mode) {
    case CBC_ENCRYPT:
        for (uint32_t i = 0; i < c; i += n) {
            // The register holds the previous ciphertext block (the IV at first); xored with the
            // plaintext and encrypted in place, it becomes the next chaining value.
            xorBlock(reg, reg, in + i, n);
            ctx.encrypt(ks, reg, reg);
            std::memcpy(out + i, reg, n);
        }
        break;
    case CBC_DECRYPT:
        for (uint32_t i = 0; i < c; i += n) {
            std::memcpy(work, in + i, n); // the ciphertext survives an in-place call
            ctx.decrypt(ks, in + i, out + i);
            xorBlock(out + i, out + i, reg, n);
            // The saved ciphertext becomes the register for the next block, after the xor has used
            // the previous one.
            std::memcpy(reg, work, n);
        }
        break;
    case CFB8_ENCRYPT:
    case CFB8_DECRYPT:
        for (uint32_t i = 0; i < c; ++i) {
            // Each byte encrypts the whole register but uses only the first keystream byte; the
            // register shifts left one byte and takes the ciphertext byte. inByte is read before
            // out[i] is written, so an in-place call still feeds back the right byte.
            ctx.encrypt(ks, reg, work);
            const uint8_t inByte = in[i];
            const uint8_t outByte = inByte ^ work[0];
            out[i] = outByte;
            std::memmove(reg, reg + 1, n - 1);
            reg[n - 1] = mode == CFB8_ENCRYPT ? outByte : inByte;
        }
        break;
    case CFB_ENCRYPT:
        for (uint32_t i = 0; i < c; i += n) {
            ctx.encrypt(ks, reg, reg);
            xorBlock(reg, reg, in + i, n);
            std::memcpy(out + i, reg, n);
        }
        break;
    case CFB_DECRYPT:
        for (uint32_t i = 0; i < c; i += n) {
            ctx.encrypt(ks, reg, work);
            // The ciphertext is copied into reg before the xor writes out, so in-place decryption
            // keeps the feedback.
            std::memcpy(reg, in + i, n);
            xorBlock(out + i, reg, work, n);
        }
        break;
    case OFB8:
        for (uint32_t i = 0; i < c; ++i) {
            // The register is encrypted in place for every byte, so the keystream is the chain of
            // encryptions of the IV, one byte taken from each.
            ctx.encrypt(ks, reg, reg);
            out[i] = in[i] ^ reg[0];
        }
        break;
    case OFB:
        for (uint32_t i = 0; i < c; i += n) {
            ctx.encrypt(ks, reg, reg);
            xorBlock(out + i, in + i, reg, n);
        }
        break;
    case CBC_MAC:
    case RETAIL_MAC:
    case DES_CBC_MAC:
        // out is not touched (it may be null); only reg, the last CBC value, is kept.
        for (uint32_t i = 0; i < c; i += n) {
            xorBlock(reg, reg, in + i, n);
            ctx.encrypt(ks, reg, reg);
        }
        break;
    case CHAINED_MAC:
        // The block is xored in before and after the encryption; count tracks bulk bytes for the
        // length field of the final stage.
        for (uint32_t i = 0; i < c; i += n) {
            xorBlock(reg, reg, in + i, n);
            ctx.encrypt(ks, reg, reg);
            xorBlock(reg, reg, in + i, n);
            ctx.count += n;
        }
        break;
    case ECB_ENCRYPT:
        for (uint32_t i = 0; i < c; i += n) {
            ctx.encrypt(ks, in + i, out + i);
        }
        break;
    case ECB_DECRYPT:
        for (uint32_t i = 0; i < c; i += n) {
            ctx.decrypt(ks, in + i, out + i);
        }
        break;
    case CTR:
    case CTR32:
        for (uint32_t i = 0; i < c; i += n) {
            // The counter is incremented after each block, so the first block uses the IV itself.
            ctx.encrypt(ks, reg, work);
            xorBlock(out + i, in + i, work, n);
            incrementCounter(reg, n, mode == CTR32);
        }
        break;
    }
}

} // namespace

int conv_mes(int alg, int mode, int pad, const uint8_t* key, const uint8_t* iv, const uint8_t* in, uint8_t* out,
             uint32_t* len) {
    // Every refusal comes before anything is written.
    if (alg < 0 || alg > 6 || mode < CBC_ENCRYPT || mode > CTR32) {
        return HALCRIN_BAD_PARAM;
    }
    if (pad != 0 && !isBlockPadding(pad)) {
        return HALCRIN_BAD_PARAM;
    }
    if ((mode == RETAIL_MAC || mode == DES_CBC_MAC) && (alg != 0 || pad != PAD_ZERO)) {
        return HALCRIN_BAD_PARAM;
    }
    // The chained MAC accepts only DES or two-key triple DES, and mode 8 needs a padding.
    if ((mode == CHAINED_MAC && alg > 1) || (mode == CBC_MAC && pad == 0)) {
        return HALCRIN_BAD_PARAM;
    }

    const uint32_t total = *len;
    // Example: AES with total 21 gives n 16, r 5, c 16 and t 5, so the final stage handles 5 tail
    // bytes.
    const uint32_t n = alg <= 2 ? 8 : 16;
    const uint32_t r = total % n;
    uint32_t c = total - r; // bulk bytes
    uint32_t t = r;         // tail bytes
    switch (mode) {
    case CBC_ENCRYPT:
    case ECB_ENCRYPT:
        // Without padding, CBC and ECB encryption accept only whole blocks.
        if (pad == 0 && r != 0) {
            return HALCRIN_BAD_PARAM;
        }
        break;
    case CBC_DECRYPT:
    case ECB_DECRYPT:
        // Decryption needs whole blocks, and with padding at least one, since the last block goes
        // to the final stage: total 32 with AES gives c 16 and t 16.
        if (r != 0 || (pad != 0 && total == 0)) {
            return HALCRIN_BAD_PARAM;
        }
        if (pad != 0) {
            c = total - n;
            t = n;
        }
        break;
    case CFB8_ENCRYPT:
    case CFB8_DECRYPT:
    case OFB8:
        // The byte-wise modes handle everything in the bulk, so no tail remains.
        c = total;
        t = 0;
        break;
    default:
        break;
    }

    Context ctx;
    WipeOnExit<Context> clearContext(ctx);
    ctx.n = n;
    ctx.count = 0;
    // Only the modes that call ctx.decrypt need the AES decryption schedule; CFB, OFB and CTR
    // decrypt with the encryption function.
    buildSchedule(ctx, alg, mode == CBC_DECRYPT || mode == ECB_DECRYPT, key);
    switch (mode) {
    case CBC_MAC:
    case CHAINED_MAC:
    case DES_CBC_MAC:
        // The MACs start from a zero register and do not read iv; ECB uses no register.
        std::memset(ctx.reg, 0, sizeof ctx.reg);
        break;
    case RETAIL_MAC:
        std::memset(ctx.reg, 0, sizeof ctx.reg);
        // alg is 0 here, so des[0] holds the first key half and the otherwise unused des[1] takes
        // the second.
        des_key_schedule(ctx.schedule.des[1], key + 8);
        break;
    case ECB_ENCRYPT:
    case ECB_DECRYPT:
        break;
    default:
        std::memcpy(ctx.reg, iv, n);
        break;
    }

    if (c > 0) {
        runBulk(ctx, mode, in, out, c);
    }

    // The final stage, over the t tail bytes.
    const uint8_t* tail = in + c;
    uint8_t* block = ctx.block;
    uint32_t written = 0;
    switch (mode) {
    case CBC_ENCRYPT:
    case ECB_ENCRYPT:
        // padBlock returns false only for zero padding of an empty tail; otherwise a padding block
        // is added, so 16 AES bytes with PKCS #7 give sixteen 0x10 bytes and 32 bytes out.
        if (pad != 0 && padBlock(pad, tail, t, n, block)) {
            if (mode == CBC_ENCRYPT) {
                xorBlock(block, block, ctx.reg, n);
            }
            ctx.encrypt(&ctx.schedule, block, out + c);
            written = n;
        }
        break;
    case CBC_DECRYPT:
    case ECB_DECRYPT:
        if (pad != 0) {
            // The last block is decrypted into ctx.block, not out, so padding bytes never reach
            // the caller; ctx.reg holds the preceding ciphertext or the IV.
            ctx.decrypt(&ctx.schedule, tail, block);
            if (mode == CBC_DECRYPT) {
                xorBlock(block, block, ctx.reg, n);
            }
            const int dataBytes = unpadBlock(pad, block, n);
            if (dataBytes < 0) {
                // A padding that does not verify leaves no plaintext behind.
                wipe(out, c);
                return HALCRIN_BAD_PARAM;
            }
            if (dataBytes > 0) {
                std::memcpy(out + c, block, uint32_t(dataBytes));
            }
            written = uint32_t(dataBytes);
        }
        break;
    case CFB_ENCRYPT:
    case CFB_DECRYPT:
    case OFB:
    case CTR:
    case CTR32:
        if (t > 0) {
            // The tail followed by zero bytes runs as one more block; its first t bytes are written.
            std::memset(block, 0, n);
            std::memcpy(block, tail, t);
            // Each of these modes allows block as both input and output; the register's new value
            // is not used afterwards.
            runBulk(ctx, mode, block, block, n);
            std::memcpy(out + c, block, t);
            written = t;
        }
        break;
    case CBC_MAC:
    case DES_CBC_MAC:
    case RETAIL_MAC:
        // With zero padding an empty tail adds no block: a 16-byte DES message ends after two
        // blocks, while a 20-byte one pads its 4 tail bytes with zeros into a third.
        if (padBlock(mode == CBC_MAC ? pad : PAD_ZERO, tail, t, n, block)) {
            runBulk(ctx, CBC_MAC, block, nullptr, n);
        }
        if (mode == RETAIL_MAC) {
            // Output transformation of ISO/IEC 9797-1 MAC algorithm 3.
            des_decrypt(ctx.schedule.des[1], ctx.reg, ctx.reg);
            des_encrypt(ctx.schedule.des[0], ctx.reg, ctx.reg);
        }
        std::memcpy(out, ctx.reg, n);
        break;
    case CHAINED_MAC: {
        // The tail, 0x80, zero bytes and the message length in bits as a 32-bit big-endian number: two blocks.
        std::memset(block, 0, 16);
        if (t > 0) {
            std::memcpy(block, tail, t);
        }
        // n is 8 here, so t is below 8: 0x80 lands in the first block and the length in the last
        // four bytes of the second. A 12-byte message has count 8 and t 4, so the field is 96.
        block[t] = 0x80;
        storeBE32(block + 12, uint32_t(8u * (ctx.count + t)));
        runBulk(ctx, CHAINED_MAC, block, nullptr, 16);
        // work is free after the bulk and holds 16 bytes, enough for both allowed key sizes.
        uint8_t* finalKey = ctx.work;
        for (int i = 0; i < keyBytes(alg); ++i) {
            finalKey[i] = key[i] ^ 0xf0;
        }
        // The schedule is rebuilt for the derived key, and the final register is encrypted under
        // it into out.
        buildSchedule(ctx, alg, false, finalKey);
        ctx.encrypt(&ctx.schedule, ctx.reg, out);
        break;
    }
    default:
        break;
    }

    switch (mode) {
    case CBC_ENCRYPT:
    case CBC_DECRYPT:
    case CFB_ENCRYPT:
    case CFB_DECRYPT:
    case ECB_ENCRYPT:
    case ECB_DECRYPT:
        *len = c + written;
        break;
    case CBC_MAC:
    case RETAIL_MAC:
    case CHAINED_MAC:
    case DES_CBC_MAC:
        *len = n;
        break;
    default:
        break;
    }
    return HALCRIN_OK;
}

} // namespace halcrin
