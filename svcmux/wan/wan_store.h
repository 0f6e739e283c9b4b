// Store reads and writes of the WAN module as owned C++ texts: the store hands out heap copies that
// these helpers free at once, so no caller leaks or forgets a NULL.
#pragma once

#include <string>

// Configuration key of WAN n (the bare key for WAN 1, the key followed by n for the others); "" when absent.
std::string cfg(const std::string& key, int n);
// Configuration key without an instance number; "" when absent.
std::string cfg_plain(const char* key);
// The decimal number of an indexed configuration key (0 for "" or a word).
int cfg_int(const std::string& key, int n);

// Runtime key of section "wan" with index n; "" when absent.
std::string rt(const char* name, int n);
int rt_int(const char* name, int n);
void rt_set(const char* name, int n, const std::string& value);
void rt_set_int(const char* name, int n, long value);
