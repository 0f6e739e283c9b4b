// The check a downloaded firmware image passes before the automatic upgrader hands it to the flash.
#pragma once

#include "platform/update/fileinfo.h"

extern "C" {

// 0 when the image at the path is the one the record describes (its size and md5) and a whole
// image for this board with a right checksum; -1 otherwise, with a console line telling why.
int check_fw_file(const char* path, const fw_fileinfo* record);
}
