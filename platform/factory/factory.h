/* Factory data, model and region queries. C linkage: on a board this is the vendor's closed library,
 * which reads the factory partition; this stand-in answers from the configuration key
 * `factory_region` (a two-letter region name such as "RU" or "WW") and the serial number from
 * `factory_sn`, so the lab and the tests can set them. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int region_isRU(void); /* non-zero in the Russian region */
int region_isGR(void); /* non-zero in the German region */
/* The region name into buf (at most size - 1 characters, always terminated); 0, or -1 without room. */
int get_region(char* buf, int size);
/* The serial number into buf (at most size - 1 characters, always terminated); 0, or -1 without room. */
int dv_get_sn(char* buf, int size);

#ifdef __cplusplus
}
#endif
