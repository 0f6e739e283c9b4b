// fwautoupd: the automatic firmware upgrader (agents/fwautoupd/fwautoupd.h).
#include "agents/fwautoupd/fwautoupd.h"

int main() {
    return fwautoupd::run();
}
