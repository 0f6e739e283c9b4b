/* The NAPT kernel module's table of port-map entries (local services of the router, port forwards,
 * UPnP mappings) and port-trigger entries, and the file lock its writers share. C linkage: on a board
 * this is the vendor's closed library; here it is our stand-in, which keeps the table in a file under
 * /var/cnapt, lists the port maps where the board's /proc/cnapt_serv is, and in the lab renders the
 * enabled entries into nat chains (see napt_render.h), so that an entry has its packet effect.
 *
 * Entry texts, seven fields joined by ':':
 *   port map     "kind:enable:protocol:inner:lo-hi:outer:lo-hi", kind pf, ls or upnp, inner and
 *                outer a dotted address or "any": "pf:1:TCP:192.168.1.10:80-80:any:8080-8080"
 *   port trigger "enable:protocol:host:lo-hi:protocol:lo-hi:timeout", host a dotted address or "any"
 * A text of another form is refused (-1) and changes nothing. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* A lock file: the path, and a handle that is 0 while the lock is not held. */
typedef struct crit_lock {
    const char* path;
    int handle;
} crit_lock;

int crit_enter(crit_lock* lock); /* waits for the lock; 0, or -1 when the file cannot be locked */
int crit_leave(crit_lock* lock); /* 0, or -1 when it was not held */

/* Each 0 when the table changed as asked, else -1 (nothing changed). */
int cpm_add(const char* text);                            /* an entry of that text already there: -1 */
int cpm_del(const char* text);                            /* the entry of that text; a "pf" text with inner
                                                             "any" deletes the entry whatever its host */
int cpm_edit(const char* new_text, const char* old_text); /* the entry old replaced by new; the same text
                                                             twice re-binds it to the WAN address of now */
int cpm_flush(const char* kind);                          /* every entry of the kind */
int cpt_add(const char* text);
int cpt_del(const char* text);
int cpt_flush(void);
/* Every entry whose private address (a port map's inner address, a trigger's host) lies in the subnet. */
int cnapt_flush_bypriv(const char* lan_ipaddr, const char* lan_netmask);

#ifdef __cplusplus
}
#endif
