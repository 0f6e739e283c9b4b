/* The platform's three key/value stores: the configuration store (working copy /tmp/nvram, factory
 * defaults /etc/default, flash copy written by nvram_commit), the volatile store /tmp/nvram.bcm and
 * the runtime state store addressed by section, name and index.
 *
 * C linkage: on a board these calls are the vendor's closed library; here they are our stand-in.
 * Every text returned is a private heap copy (malloc) that the caller may cut up and free.
 *
 * Only nvram_load makes the working copy: until it has run, nvram_set fails and nvram_get reads
 * NULL (a test on a scratch root calls nvram_load() first; with no flash copy and no defaults it
 * starts an empty store and returns -1). The volatile and runtime stores start empty on first set.
 * File format, the list splitter and the paths: store.h. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* ---- configuration store ---------------------------------------------------------------------- */
char* nvram_get(const char* key);               /* NULL when absent */
char* nvram_get_n(const char* key, int n);      /* indexed_key(key, n); NULL when absent */
char* nvram_safe_get_n(const char* key, int n); /* never NULL: "" when absent */
char* nvram_get_idx_n(const char* key, int band, int n);
char* nvram_safe_get_idx_n(const char* key, int band, int n);
int nvram_to_i(const char* text, int def);         /* decimal value; def for NULL or "" */
int int_nvram_n(const char* key, int n);           /* nvram_to_i of the indexed key, default 0 */
int nvram_set(const char* key, const char* value); /* 0, or -1 when the store cannot be written */
int nvram_unset(const char* key);
int nvram_commit(void);                                  /* working copy -> flash copy */
int nvram_load(void);                                    /* flash copy (else defaults) -> working copy */
char* nvram_get_func(const char* key, const char* file); /* from "/etc/default" or "/tmp/nvram.bcm" */

/* ---- volatile store --------------------------------------------------------------------------- */
int nvram_bcm_set(const char* key, const char* value); /* value "*DEL*" deletes the key */

/* ---- runtime state store ---------------------------------------------------------------------- */
char* nv_get(const char* section, const char* name, int index); /* NULL when absent */
int nv_set(const char* section, const char* name, int index, const char* value);
int nv_unset(const char* section, const char* name, int index);
int nv_setFX(const char* section, const char* name, int index, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int nv_get_int(const char* section, const char* name, int index); /* absent or not a number: 0 */
int nv_set_int(const char* section, const char* name, int index, int value);

/* ---- helpers ---------------------------------------------------------------------------------- */
int strNull(const char* text);                        /* 1 for NULL or "" */
char* get_filter_str(char* text, char from, char to); /* replaces every `from` byte in place */

/* The configuration key of instance n: the bare key for n <= 1, else key followed by n; a band key
 * adds the band digit first for band > 0 (wifi_ssid, wifi_ssid1, wifi_ssid2, wifi_ssid12). When
 * nothing is appended it returns key itself (NULL for NULL), unchanged whatever its length;
 * otherwise each step is cut to 31 characters and the key is written into out (at least 32 bytes),
 * which is returned. */
const char* indexed_key(char* out, const char* key, int band, int n);

#ifdef __cplusplus
}
#endif
