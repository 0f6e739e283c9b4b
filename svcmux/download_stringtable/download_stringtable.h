// The web interface's language pack: fetched from the update service and written to flash unless
// the configured language is there already.
#pragma once

// 0 always; every failure leaves the flash as it was.
int start_download_stringtable();
