// natrulecmd: adds or deletes one port-map entry of the NAPT table, given on the command line.
#pragma once

int natrulecmd_main(int argc, char* argv[]);
