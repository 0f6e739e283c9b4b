// The MAC access control: the kernel module admits only the listed stations (allow list) or turns
// the listed ones away (block list).
#pragma once

int start_accessctl_block();
int stop_accessctl_block();
int accessctl_block_usage();
