// The update service's language-pack calls: the pack in flash, its section of the update-information
// document, its check against that section's record and its write to flash.
//
// A pack is a text whose first line names its language ("language=English"); the flash area holds one
// pack (the platform file table's language_flash). The web interface finds the pack of its language
// through the link /tmp/gui_language.
#pragma once

#include <cstddef>

#include "platform/update/fileinfo.h"

extern "C" {

enum { LANGUAGE_SECTION_SIZE = 64 };

// The flash area's name when it holds the pack of `language`, else nullptr.
const char* language_is_in_flash(const char* language);
// The name of the configured language's section ("Language_English"); `kind` 1 is the web
// interface's pack, the only kind there is.
void get_language_section(char section[LANGUAGE_SECTION_SIZE], int kind);
// The record of the section of the document at the path; 0 when it names a file, a digest and a size.
int get_down_para(const char* path, fw_fileinfo* record, const char* section);
// 0 when the file has the record's size and MD5 digest.
int check_gui_file(const char* path, const fw_fileinfo* record);
// Writes the pack at the path to the flash area; 0 when it was written and read back.
int gw_language_update(const char* path);
// Points /tmp/gui_language at the flash area when it holds the language's pack, else removes it.
void create_language_file(const char* language);
}
