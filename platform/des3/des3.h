// The platform's 3DES call: three-key DES-EDE in ECB mode with PKCS#7 padding, the key's 24 bytes
// taken as they are (the form of "openssl enc -des-ede3 -K <hex of the key> -nosalt").
#pragma once

extern "C" {

inline constexpr int kDes3Decrypt = 0;
inline constexpr int kDes3Encrypt = 1;
inline constexpr int kDes3KeyLength = 24;

// Encrypts or decrypts `in_len` bytes into `out`, which has room for in_len + 8 bytes, and stores
// the number of bytes written in *out_len; 0 on success, -1 when the input does not decrypt (wrong
// key, cut input: *out_len is then 0).
int des3_api(const unsigned char* key, const unsigned char* in, int in_len, unsigned char* out, int* out_len,
             int mode);
}
