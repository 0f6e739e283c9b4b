// A keyed stream cipher from SipHash-2-4 in counter mode: block i of the key stream is SipHash of
// the nonce and i under the device's 128-bit key. A fresh nonce per write keeps two tasks with one
// password from showing it.
#include "libfetchq/secret.h"

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <optional>

#include "platform/store/nvram.h"
#include "platform/store/store.h"

namespace fetchq {

namespace {

// reveal() tells an enciphered value from a plain one by this prefix alone, so a changed mark
// would make values already on the share come back as their raw text.
constexpr std::string_view kMark = "*kx1*";
constexpr std::string_view kKeySetting = "kx_pass_key";
// The setting holds the key as 32 hex digits; any other length counts as no key.
constexpr size_t kKeyBytes = 16;
// The nonce fills the first half of the 16-byte message that siphash16() takes, and the block's
// number goes into the half behind it.
constexpr size_t kNonceBytes = 8;

using bytes = std::basic_string<uint8_t>;

// b must lie between 1 and 63: a shift of a 64-bit value by 64 is undefined.
uint64_t rotl(uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
}

// Reads the lowest byte first whatever the machine's own order, so 01 00 00 00 00 00 00 00 gives 1
// on every board.
uint64_t load64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// SipHash-2-4 of a 16-byte message.
uint64_t siphash16(const uint8_t* key, const uint8_t* message) {
    uint64_t k0 = load64(key), k1 = load64(key + 8);
    uint64_t v[4] = {k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
                     k1 ^ 0x7465646279746573ULL};
    auto round = [&v] {
        v[0] += v[1], v[1] = rotl(v[1], 13), v[1] ^= v[0], v[0] = rotl(v[0], 32);
        v[2] += v[3], v[3] = rotl(v[3], 16), v[3] ^= v[2];
        v[0] += v[3], v[3] = rotl(v[3], 21), v[3] ^= v[0];
        v[2] += v[1], v[1] = rotl(v[1], 17), v[1] ^= v[2], v[2] = rotl(v[2], 32);
    };
    auto absorb = [&](uint64_t m) {
        v[3] ^= m;
        round();
        round();
        v[0] ^= m;
    };
    absorb(load64(message));
    absorb(load64(message + 8));
    // SipHash ends with a word that has the message's length in its top byte; 16 bytes fill two
    // words exactly, so no left-over bytes join it.
    absorb(uint64_t{16} << 56);
    v[2] ^= 0xff;
    for (int i = 0; i < 4; ++i) round();
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

// XOR undoes itself, so this one function both enciphers and deciphers, given the same key and
// nonce.
bytes apply_stream(const bytes& key, const bytes& nonce, bytes text) {
    uint8_t block[16] = {};
    std::copy(nonce.begin(), nonce.end(), block);
    uint64_t stream = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        // One hash serves eight bytes, lowest byte first: byte 10 takes block 1 shifted right by
        // 16.
        if (at % 8 == 0) {
            block[8] = static_cast<uint8_t>(at / 8);
            stream = siphash16(key.data(), block);
        }
        text[at] ^= static_cast<uint8_t>(stream >> (8 * (at % 8)));
    }
    return text;
}

std::string to_hex(const bytes& data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : data) hex.append({kDigits[b >> 4], kDigits[b & 0xF]});
    return hex;
}

// Reads what to_hex() writes, so upper-case digits are refused as well as odd lengths. "1f" gives
// 1 * 16 + 15 = 31; empty text gives empty bytes, not nullopt.
std::optional<bytes> from_hex(std::string_view hex) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0) return std::nullopt;
    bytes out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return out;
}

// A short read counts as a failure too, so no key or nonce is ever partly zero filler.
std::optional<bytes> random_bytes(size_t n) {
    bytes out(n, 0);
    if (::getrandom(out.data(), n, 0) != static_cast<ssize_t>(n)) return std::nullopt;
    return out;
}

// Looks the key up without making one, which lets reveal() read a task file and change no setting.
std::optional<bytes> stored_key() {
    std::optional<bytes> key = from_hex(store::cfg(kKeySetting));
    if (!key || key->size() != kKeyBytes) return std::nullopt;
    return key;
}

// The device's key, made and committed the first time a password is written.
std::optional<bytes> device_key() {
    // A usable key must be kept: replacing it would leave the passwords already written
    // unreadable.
    if (std::optional<bytes> key = stored_key()) return key;
    std::optional<bytes> fresh = random_bytes(kKeyBytes);
    // A key that could not be stored is not handed out, since nothing enciphered with it could be
    // read later.
    if (!fresh || store::cfg_set(kKeySetting, to_hex(*fresh)) != 0) return std::nullopt;
    nvram_commit();
    return fresh;
}

bytes as_bytes(std::string_view text) {
    return bytes(text.begin(), text.end());
}

}  // namespace

std::optional<std::string> protect(std::string_view password) {
    // Returns before device_key(), so a task without a password makes no key.
    if (password.empty()) return "";
    std::optional<bytes> key = device_key();
    std::optional<bytes> nonce = random_bytes(kNonceBytes);
    if (!key || !nonce) return std::nullopt;
    // A 4-character password becomes 5 + 16 + 8 = 29 characters: mark, nonce and cipher text.
    return std::string(kMark) + to_hex(*nonce) + to_hex(apply_stream(*key, *nonce, as_bytes(password)));
}

std::string reveal(std::string_view stored) {
    if (!stored.starts_with(kMark)) return std::string(stored);
    stored.remove_prefix(kMark.size());
    std::optional<bytes> nonce = from_hex(stored.substr(0, 2 * kNonceBytes));
    // The min keeps the start within the text, as substr throws when it lies past the end; a value
    // cut short then fails the nonce's size check below.
    std::optional<bytes> cipher = from_hex(stored.substr(std::min(stored.size(), 2 * kNonceBytes)));
    std::optional<bytes> key = stored_key();
    if (!nonce || nonce->size() != kNonceBytes || !cipher || !key) return "";
    bytes plain = apply_stream(*key, *nonce, *cipher);
    return std::string(plain.begin(), plain.end());
}

}  // namespace fetchq
