// fwautoupd: the automatic firmware upgrader (agents/fwautoupd/fwautoupd.h).
#include <exception>

#include "agents/fwautoupd/fwautoupd.h"
#include "common/log.h"

int main() {
    // What a document or an image raises ends the attempt as any other failure does.
    try {
        return fwautoupd::run();
    } catch (const std::exception& e) {
        console_printf(true, "upgrade failed: %s\n", visible(e.what()).c_str());
        return 0;
    }
}
