/* Firmware image check and flash.
 *
 * C linkage: the service controller, the small programs and outside platform components call these
 * functions by their names. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The first 70 bytes of a firmware image. The same layout sits on the device in the flash block
 * /dev/mtdblock0 at FW_DEVICE_BLOCK_OFFSET, written at production. */
struct fw_image_header {
    unsigned char head[11];        /* 0-10: not interpreted */
    unsigned char hw_id[32];       /* 11-42: the board the image is meant for */
    unsigned char reserved1[2];    /* 43-44 */
    unsigned char super_marker[4]; /* 45-48: FW_SUPER_IMAGE_MARKER accepts the image for any board */
    unsigned char reserved2[8];    /* 49-56 */
    unsigned char version[2];      /* 57: second and third number as nibbles; 58: fourth, BCD */
    unsigned char reserved3[11];   /* 59-69 */
};

#define FW_HEADER_SIZE 70
#define FW_DEVICE_BLOCK_OFFSET 982970L
/* Only the first bytes of the hardware id decide whether an image fits the board. */
#define FW_HW_ID_COMPARED 3
#define FW_SUPER_IMAGE_MARKER "SUPR"

/* The image's version "1.a.b.c" (a, b from byte 57, c from byte 58) into out; returns out. */
char* fw_image_version(const struct fw_image_header* header, char* out, size_t size);

/* /etc/version: one leading character, then "%d.%d.%d.%d_%d.%d.%d". */
struct fw_version_text {
    int number[4];
    int build[3];
};
/* Reads /etc/version into *version (numbers not present stay 0). Returns how many numbers were read,
 * -1 when the file cannot be opened. */
int read_fw_version_text(struct fw_version_text* version);

/* 0 when the 8-bit sum of every byte of the file is 0, -1 when it is not or the file cannot be read. */
int check_checksum(const char* path);

/* 1 when the image's checksum is right, its header is whole and it is meant for this board (or is a
 * super image); 0 otherwise. Changes nothing. */
int image_is_correct(const char* path);

/* Stops the services, records the upgrade in the configuration and hands the image and the flash
 * partition map to the kernel's upgrade writer, which writes the flash and restarts the device.
 * Returns 0 once the writer has the image. When the writer cannot take it the device is restarted,
 * or, for an upgrade started by remote management (/tmp/cwmp_upgrading), -1 is returned and the
 * restart left to that upgrade's owner. A path that is not absolute or holds blanks, and a second
 * upgrade while one runs, are refused with -1 before anything is stopped. */
int gw_fw_update(const char* path);

#ifdef __cplusplus
}
#endif
