/*
 * Passes a whole message through OpenSSL's EVP calls in the order init, update, final, with a
 * unique_ptr freeing the context on success and failure alike.
 */
#include "platform/des3/des3.h"

#include <openssl/evp.h>

#include <memory>

namespace {
struct cipher_free {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
}  // namespace

extern "C" int des3_api(const unsigned char* key, const unsigned char* in, int in_len, unsigned char* out,
                        int* out_len, int mode) {
    *out_len = 0;
    std::unique_ptr<EVP_CIPHER_CTX, cipher_free> ctx(EVP_CIPHER_CTX_new());
    int head = 0;
    int tail = 0;
    // Stops at the first failing step. The final call writes behind the update's bytes and, when
    // decrypting, checks the padding.
    bool done = ctx &&
                EVP_CipherInit_ex(ctx.get(), EVP_des_ede3_ecb(), nullptr, key, nullptr,
                                  mode == kDes3Encrypt ? 1 : 0) == 1 &&
                EVP_CipherUpdate(ctx.get(), out, &head, in, in_len) == 1 &&
                EVP_CipherFinal_ex(ctx.get(), out + head, &tail) == 1;
    if (!done) return -1;
    *out_len = head + tail;
    return 0;
}
