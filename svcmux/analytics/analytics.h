// The analytics engine's updater (agentupd), its reachability monitor (reachmon) and the engine
// that the updater unpacks into the read-write flash area.
#pragma once

int start_analytics();
int stop_analytics();
// Starts the engine unpacked in /tmp/RWFS/VQR/ in place of the running one: only files root owns
// and no one else can write, in folders of the same kind, are made executable and run.
int analytics_start_new_binary();
