/* Factory data, model and region queries. C linkage: on a board this is the vendor's closed library,
 * which reads the factory partition; this stand-in answers from the configuration key
 * `factory_region` (a two-letter region name such as "RU" or "WW"), so the lab and the tests can set it. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int region_isRU(void); /* non-zero in the Russian region */

#ifdef __cplusplus
}
#endif
