/* Factory data, model and region queries. C linkage: on a board this is the vendor's closed library,
 * which reads the factory's private-data partition. This stand-in reads the same items from the file
 * that the platform's file table names `dv_private_data` (/etc/vendor_files can point it elsewhere,
 * as the lab does): a store file, one "item=value" line per item:
 *
 *     region=0x0005             the region code, hexadecimal (a row of region_relateds)
 *     mac=00:11:22:33:44:55     the base MAC text, handed over as it is stored
 *     sn= ssid= phrase= def_ssid= def_wpakey= pin= tc_new= production_date=
 *     product_name= 5g_support_level= gband_use_256qam= guest_led_replace_usb_led=
 *     k7390series_customsized= autoupg_productname= autoupg_fileinfo=
 *     model_id=0x3012           the model id, written by the factory tool
 *     remotedvcfgmgrmagic=0x52444d47  the factory marker, hexadecimal
 *
 * An item the file does not hold reads as "" (numbers as 0), as an erased factory area does. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* One row of the region table. The layout is the library's: the code is the first word, its most
 * significant byte first, and the two-letter name is the fifth word; a row without a name ends the
 * table. */
typedef struct region_info {
    unsigned char region[4];
    const char* language;    /* "English", "Russian", ... */
    const char* wifi_region; /* the radios' region word */
    const char* time_zone;   /* a sign and an offset ("+8", "-3:30"), or "GMTa" / "GMTb" */
    const char* name;        /* "NA", "WW", ...; NULL ends the table */
} region_info;

/* The regions this firmware knows; the first row serves the North-American region. */
extern const region_info region_relateds[];

const region_info* dv_get_region(void); /* the device's row; NULL when the code is none of them */
int is_deviceregion_valid(void);        /* non-zero when dv_get_region() finds a row */
int get_region(char* buf, int len);     /* the region's name; -1 and "" when there is none */
int region_isNA(void);
int region_isRU(void);
int region_isGR(void);
int region_isPR_RU(void); /* the Chinese or the Russian region */

/* Texts of the factory data: 0 and the text (cut to len - 1 bytes), or -1 and "" when the item is
 * absent or the buffer is unusable. */
int dv_get_mac(char* buf, int len);
int dv_get_sn(char* buf, int len);
int dv_get_ssid(char* buf, int len);
int dv_get_phrase(char* buf, int len);
int dv_get_def_ssid(char* buf, int len);
int dv_get_def_wpakey(char* buf, int len);
int dv_get_pin(char* buf, int len);
int dv_get_tc_new(char* buf, int len); /* "2" on a new device */
int dv_get_production_date(char* buf, int len);

/* 0 while the interface is up and running; non-zero when it is down or missing. */
int dv_get_updown_if(const char* ifname);

/* Writes of the factory data. A writer opens the area, makes its writes and closes it; the open keeps
 * other writers out until the close. Each write replaces the whole file at once, so a reader sees the
 * item's old value or its new one. Each call 0, or -1 when the area is not open or cannot be written
 * (nothing changed). */
int dv_set_open(void);
int dv_set_close(void);
int dv_set_mac(const unsigned char mac[6]);       /* stored as "xx:xx:xx:xx:xx:xx" */
int dv_set_domain(const unsigned char region[4]); /* the region code, most significant byte first */
int dv_set_model_id(const unsigned char id[2]);   /* stored as "0x" and four hex digits */
int dv_set_tc_new(const char* value);
int dv_set_production_date(const char* value);
/* The factory marker: set, the device receives its VPN certificate in the factory. */
#define DV_REMOTEDVCFGMGR_MAGIC 0x52444d47u
int dv_set_remotedvcfgmgrmagic(unsigned int magic);
int dv_clear_remotedvcfgmgmagic(void);
int dv_check_remotedvcfgmgrmagic(void); /* non-zero when the marker is DV_REMOTEDVCFGMGR_MAGIC */

/* Model information. */
int modelinfo_get_product_name(char* buf, int len);
int modelinfo_get_5g_support_level(void); /* 0: the 5 GHz radio does 802.11ac; else 802.11n only */
int modelinfo_get_gband_use_256qam(void);
int modelinfo_get_guest_led_replace_usb_led(void);
int modelinfo_get_k7390series_customsized(void);
const char* modelinfo_get_autoupg_productname(void); /* owned by the library; "" when none */
/* Records where the model's update information is fetched from in `autoupg_fileinfo_in_nv`. */
int modelinfo_set_autoupg_fileinfo(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <optional>
#include <string>
#include <string_view>

namespace factory {
/* The item as the factory data holds it; nullopt when it holds none. */
std::optional<std::string> item(std::string_view name);
/* The region code of a row, its four bytes read most significant first. */
unsigned region_code(const region_info& row);
}  // namespace factory
#endif
