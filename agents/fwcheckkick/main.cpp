// fwcheckkick: the boot's firmware check (agents/fwcheckkick/fwcheckkick.h).
#include "agents/fwcheckkick/fwcheckkick.h"

int main() {
    return fwcheckkick::run();
}
