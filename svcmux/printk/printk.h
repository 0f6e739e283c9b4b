// The kernel's console log levels: quiet in normal running, verbose for debugging.
#pragma once

// "1 4 1 7": only emergencies reach the console.
void start_printk();
// "8 4 1 7": every kernel message reaches the console.
void stop_printk();
