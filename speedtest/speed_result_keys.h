// The volatile-store keys every speed-test program leaves its results in. Nothing in the system
// reads them back; the probe writes "…kbit/s" and "…ms" texts, the wrappers plain numbers.
#pragma once

struct speed_result_keys {
    const char* dllink_bw;
    const char* dllink_latency;
    const char* uplink_bw;
};

inline constexpr speed_result_keys kSpeedResultKeys{"tmp_dllink_bw", "tmp_dllink_latency", "tmp_uplink_bw"};
// The analytics build's twins.
inline constexpr speed_result_keys kAgentSpeedResultKeys{"VQR_tmp_dllink_bw", "VQR_tmp_dllink_latency",
                                                         "VQR_tmp_uplink_bw"};
