// The store tools run against the device's own root; a test or the lab running them outside a
// device names a scratch root in SVCMUX_ROOT. Only the tools' main reads it; production never sets it.
#pragma once

namespace store {
void use_root_from_environment();
}
