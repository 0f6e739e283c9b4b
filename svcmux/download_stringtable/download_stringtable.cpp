/*
 * Downloads the language pack for the configured language and writes it to flash, in one pass that
 * ends early when there is nothing to do. The feature must be enabled and the language not in
 * flash yet. The update document is fetched first, since it names the pack and holds the record
 * the pack is checked against. Flash is touched only after that check has passed.
 */
#include "svcmux/download_stringtable/download_stringtable.h"

#include <cstdio>
#include <string>

#include "common/sys/sys.h"
#include "platform/store/store.h"
#include "platform/update/language.h"
#include "platform/update/update.h"

namespace download_stringtable {
namespace {

constexpr const char* kDocument = "/tmp/LastestVersion";
constexpr const char* kPack = "/tmp/gui";

// The pack named by the document's section of the language, downloaded and matching the record.
bool fetch_pack() {
    fw_fileinfo record{};
    char section[LANGUAGE_SECTION_SIZE];
    get_language_section(section, 1);
    // Each step needs the result of the one before, and && stops at the first failure: the
    // document yields the record, the record names the remote file, and the file is then compared
    // with the record.
    return download_file_from_servers(store::cfg("autoupg_fileinfo_in_nv").c_str(), kDocument) == 0 &&
           get_down_para(kDocument, &record, section) == 0 &&
           download_file_from_servers(record.remote_file, kPack) == 0 && check_gui_file(kPack, &record) == 0;
}

}  // namespace
}  // namespace download_stringtable

int start_download_stringtable() {
    std::string language = store::cfg("wiz_language");
    const char* area = language_is_in_flash(language.c_str());
    if (!store::cfg_number_not_0("enable_guistringtable")) {
        std::fputs("ENABLE_GUISTRINGTABLE is 0. Do nothing\n", stdout);
        return 0;
    }
    if (area != nullptr) {
        std::printf("DUT GUI Language %s is in MTD %s. No need download from server.\n", language.c_str(),
                    area);
        return 0;
    }
    // A failed fetch also returns 0, before any write.
    if (!download_stringtable::fetch_pack()) return 0;
    std::fputs("Write Language Pack to FLASH.\n", stdout);
    gw_language_update(download_stringtable::kPack);
    sys::unlink(download_stringtable::kPack);
    std::fputs("Create link files\n", stdout);
    create_language_file(language.c_str());
    return 0;
}
