// Printer sharing over the network: the sharing driver's modules and its two daemons.
#pragma once

// 1 on models that do not offer printer sharing.
int no_need_printer();
int start_tessarin_printer();
int stop_tessarin_printer();
