/*
 * Builds the wireless driver's profile for one band from the stored settings and replaces the
 * band's file with it. create_ralink_driver_conf checks the band, makes the directory and writes
 * what driver_profile_text returns. That text comes from a short-lived profile object whose
 * section methods append to one string in a fixed order. region_lines has to run before the
 * sections that ask dfs(), because it works out the radar flag they read. Stored texts that are
 * pasted into a line pass through profile_value first, while others are turned into flags, numbers
 * or table entries.
 */
#include "svcmux/wlan/wlan_profile.h"

#include <optional>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/apcli/apcli.h"
#include "platform/factory/factory.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "svcmux/wlan/wlan_keys.h"

namespace wlan {

// The value "1;2" comes back unchanged for a plain line but as "" for a list entry. When a value
// has both faults, the console line names the control character.
std::string profile_value(std::string_view key, std::string value, bool list_entry) {
    // DEL is looked for separately, in addition to what check_line refuses.
    const bool control = !check_line(value).has_value() || value.find('\x7f') != std::string::npos;
    if (!control && !(list_entry && value.find(';') != std::string::npos)) return value;
    // A key is not always a literal: access_and_wds_lines builds one from the stored wifi_def_key.
    // That is why it goes through visible() before it is logged.
    LOG_FILE("%s refused: %s, written as unset\n", visible(key).c_str(),
             control ? "a control character in it" : "a list separator in an entry of a list");
    return "";
}

namespace {

const char* flag(bool on) {
    return on ? "1" : "0";
}

// Holds the state of one profile while it is built. text() appends to text_ without clearing it,
// so an object is good for one call, and driver_profile_text makes a new one each time.
class profile {
  public:
    explicit profile(int band) : band_(band), n_(wifi_ssid_count()), region_(get("wifi_region")) {}

    std::string text();

  private:
    // Nothing is checked here. A line break in the value would start a new driver setting, so
    // callers pass stored text through profile_value first.
    void line(std::string_view key, std::string_view value) {
        text_.append(key).append("=").append(value).append("\n");
    }
    // The block brings its own line ends, the last one included, or the next line would be glued
    // to it.
    void lines(std::string_view block) { text_.append(block); }

    // The index counts from 0, while the SSID numbers in the file count from 1.
    std::string get(std::string_view name, int index = 0) const { return wifi_nvram_get(band_, name, index); }
    int number(std::string_view name, int index = 0) const { return wifi_nvram_get_int(band_, name, index); }
    bool on(std::string_view name, int index = 0) const { return store::first_is_1(get(name, index)); }
    // A stored text of the band pasted as it stands.
    std::string stored(std::string_view name, int index = 0, bool list_entry = false) const {
        return profile_value(wifi_key_name(band_, name, index), get(name, index), list_entry);
    }
    // The key is used as given, with no band or index added, so a caller that wants a band's own
    // setting has to pass the full name.
    static std::string plain(std::string_view key) { return profile_value(key, store::cfg(key)); }
    std::string code(int index) const { return get("wifi_wep_on", index); }
    bool five() const { return band_ == 1; }
    // False until region_lines has run, and false on band 0 whatever dfs_ holds.
    bool dfs() const { return five() && dfs_; }

    // An empty entry keeps its place between the separators, because an entry's position tells
    // which SSID or peer it belongs to. A count of 0 gives an empty string.
    template <class Entry>
    std::string list(int count, Entry entry) const {
        std::string out;
        for (int i = 0; i < count; ++i) out.append(i ? ";" : "").append(entry(i));
        return out;
    }

    void region_lines();
    void radio_lines();
    void ssid_lines();
    void security_lines();
    void ht_lines();
    void access_and_wds_lines();
    void radius_lines();

    // The order of these members matters: region_ is initialized through get(), which reads band_,
    // so band_ has to be declared before it.
    int band_;
    int n_;
    // The raw stored text. It is compared and looked up but not written to the file, so it does
    // not go through profile_value.
    std::string region_;
    bool dfs_ = false;
    std::string text_;
};

// The order of these calls is the order of the file, which the tests compare line by line with
// stored profiles.
std::string profile::text() {
    lines("#The word of \"Default\" must not be removed\nDefault\n");
    region_lines();
    radio_lines();
    ssid_lines();
    security_lines();
    ht_lines();
    access_and_wds_lines();
    radius_lines();
    return text_;
}

void profile::region_lines() {
    // The flag is worked out for band 0 too, but the WDS keys read are those of band 1. A first
    // letter r in the WDS mode turns radar handling off while WDS is on.
    dfs_ = wifi_dfs_region(region_) &&
           !(store::cfg_first_is_1("wifi_wds1") && begins(store::cfg("wifi_wds_apmode1"), 'r'));
    LOG_FILE("dfs:%d\n", dfs_ ? 1 : 0);
    const wifi_country_entry* row = wifi_country_lookup(region_);
    // These fallbacks are for a region the table does not know. An empty region has its own row,
    // so it gets that row's values. For Canada the flag picks between "7" with radar handling and
    // "10" without it.
    line("CountryRegion", row ? row->country_region : "5");
    line("CountryRegionABand", row ? (dfs_ ? row->aband_dfs : row->aband_no_dfs) : "7");
    line("CountryCode", row ? row->country_code : "");
    lines("DBDC_MODE=0\nIcapMode=0\n");
    line("SKUenable", store::cfg_first_is_1("singlesku_disable") ? "0" : "1");
    line("BssidNum", std::to_string(n_));
    // The SSID lines are written up to kMaxSsids whatever BssidNum says, so the number of lines
    // does not change with the SSID count.
    for (int i = 0; i < kMaxSsids; ++i) line("SSID" + std::to_string(i + 1), stored("wifi_ssid", i));
}

void profile::radio_lines() {
    const bool mode0 = begins(get("wifi_dot11_mode"), '0');
    if (five())
        line("WirelessMode", mode0 ? "2" : modelinfo_get_5g_support_level() ? "8" : "14");
    else
        line("WirelessMode", mode0 ? "0" : "9");
    lines("FixedTxMode=HT\nTxRate=0;0;0;0;0;0;0;0\n");
    line("Channel", std::to_string(number("wifi_channel")));
    lines("BasicRate=15\nBeaconPeriod=100\nDtimPeriod=1\n");
    const char* power_key = five() ? "wifi_powerpercent1" : "wifi_powerpercent";
    const std::string power = plain(power_key);
    line("TxPower", power);
    // The number is read from the checked text, so a refused value is written as an empty TxPower
    // and adds no percentage line. 50 adds the line, 60 does not.
    const int percent = store::to_int(power);
    if (percent == 75 || percent == 50 || percent == 25)
        lines("PERCENTAGEenable=1\n");
    else
        LOG_FILE("no need PERCENTAGEenable for %s %d\n", five() ? "5G" : "2G", percent);
    lines("DisableOLBC=0\nBGProtection=0\nTxAntenna=\nRxAntenna=\n");
    line("TxPreamble", five() ? "1" : "0");
    line("RTSThreshold", std::to_string(number("wifi_rts_thre")));
    line("FragThreshold", std::to_string(number("wifi_frag_thre")));
    lines("TxBurst=1\nPktAggregate=1\nAutoProvisionEn=0\nFreqDelta=0\nTurboRate=0\n");
    line("WmmCapable", store::cfg_first_is_1(five() ? "wmm_enable_5G" : "wmm_enable_24G")
                           ? "1;1;1;1;1;1;1;1"
                           : "0;0;0;0;0;0;0;0");
    lines(
        "APAifsn=3;7;1;1\nAPCwmin=4;4;3;2\nAPCwmax=6;10;4;3\nAPTxop=0;0;94;47\nAPACM=0;0;0;0\n"
        "BSSAifsn=3;7;2;2\nBSSCwmin=4;4;3;2\nBSSCwmax=10;10;4;3\nBSSTxop=0;0;94;47\nBSSACM=0;0;0;0\n"
        "AckPolicy=0;0;0;0\nAPSDCapable=0\nDLSCapable=0\nIgmpSnEnable=1\n");
}

void profile::ssid_lines() {
    // The second SSID, index 1, is the one treated as the guest network, and its flag goes into
    // the second place of NoForwarding.
    const char* guest = flag(on("wifi_if_on", 1) && !store::first_not_0(get("wifi_allow_guest", 1)));
    line("NoForwarding", std::string("0;") + guest + ";0;0");
    line("NoForwardingBTNBSSID", guest);
    // The stored setting says broadcast and the driver's says hide, so the flag is inverted. An
    // SSID with no stored setting comes out hidden.
    line("HideSSID", list(n_, [&](int i) { return flag(!on("wifi_broadcast_ssid", i)); }));
    lines("ShortSlot=1\nMbssMaxStaNum=32\n");
    // Channel 0 means automatic selection.
    line("AutoChannelSelect", number("wifi_channel") == 0 ? "2" : "0");
    if (!five())
        line("AutoChannelSkipList", "1;11;12;13");
    else if (region_ == "Russia" || region_ == "Rusia")
        line("AutoChannelSkipList", "100;104;108;112;116;132;136;140");
    else if (region_ == "Taiwan")
        line("AutoChannelSkipList", "52;120;124;128;132");
    else
        line("AutoChannelSkipList", "120;124;128;132");
    lines("IEEE8021X=0;0;0;0\n");
    line("IEEE80211H", flag(dfs()));
    lines("CarrierDetect=0\n");
    line("ITxBfEn", flag(on("wifi_implicit_txbf")));
    line("PreAntSwitch", five() ? "1" : "");
    lines("PhyRateLimit=0\nDebugFlags=0\n");
    line("ETxBfEnCond", flag(on("wifi_txbf")));
    // Both settings have to be on, so multi-user mode is not enabled without beamforming.
    line("MUTxRxEnable", flag(on("wifi_txbf") && on("wifi_mumimo")));
    lines("ITxBfTimeout=0\nETxBfTimeout=0\nETxBfNoncompress=0\n");
    line("ETxBfIncapable", flag(!on("wifi_txbf")));
    lines(
        "FineAGC=0\nStreamMode=0\nStreamModeMac0=\nStreamModeMac1=\nStreamModeMac2=\nStreamModeMac3=\n"
        "CSPeriod=6\n");
    // The region matters once radar handling is on. Canada has no branch of its own and ends at
    // FCC.
    if (!dfs())
        line("RDRegion", "");
    else if (region_ == "Japan")
        line("RDRegion", "JAP");
    else if (region_ == "Europe" || region_ == "China" || region_ == "India")
        line("RDRegion", "CE");
    else
        line("RDRegion", "FCC");
    lines("StationKeepAlive=0\nDfsCalibration=0\n");
    line("DfsEnable", flag(dfs()));
    lines(
        "DfsLowerLimit=0\nDfsUpperLimit=0\nDfsOutdoor=0\nSymRoundFromCfg=0\nBusyIdleFromCfg=0\n"
        "DfsRssiHighFromCfg=0\nDfsRssiLowFromCfg=0\nDFSParamFromConfig=0\n"
        "FCCParamCh0=\nFCCParamCh1=\nFCCParamCh2=\nFCCParamCh3=\n"
        "CEParamCh0=\nCEParamCh1=\nCEParamCh2=\nCEParamCh3=\n"
        "JAPParamCh0=\nJAPParamCh1=\nJAPParamCh2=\nJAPParamCh3=\n"
        "JAPW53ParamCh0=\nJAPW53ParamCh1=\nJAPW53ParamCh2=\nJAPW53ParamCh3=\n"
        "FixDfsLimit=0\nLongPulseRadarTh=0\nAvgRssiReq=0\nDFS_R66=0\nBlockCh=\nGreenAP=0\n"
        "PreAuth=0;0;0;0;0;0;0;0\n");
}

// Looks at the first character alone, so "3" and "6" count while "1x", "0x" and "9" do not. The
// empty check has to come first, because code[0] may not be read on an empty view.
bool wpa_code(std::string_view code) {
    return !code.empty() && code[0] >= '2' && code[0] <= '7';
}

void profile::security_lines() {
    // A code starting with 1 is WEP, where the authentication mode is a setting of its own:
    // wifi_auth_type "2" gives SHARED. Other codes are looked up whole, and an unknown one leaves
    // an empty entry.
    line("AuthMode", list(n_, [&](int i) -> std::string {
             const std::string c = code(i);
             return begins(c, '1') ? wifi_auth_lookup(get("wifi_auth_type", i)).auth_mode
                                   : wifi_sec_lookup(c).auth_mode;
         }));
    line("EncrypType", list(n_, [&](int i) -> std::string {
             const std::string c = code(i);
             return begins(c, '1') ? "WEP" : wifi_sec_lookup(c).encryp_type;
         }));
    lines(
        "WapiPsk1=\nWapiPsk2=\nWapiPsk3=\nWapiPsk4=\nWapiPsk5=\nWapiPsk6=\nWapiPsk7=\nWapiPsk8=\n"
        "WapiPskType=\nWapiifname=\nWapiAsCertPath=\nWapiUserCertPath=\nWapiAsIpAddr=\nWapiAsPort=\n");
    line("BssidNum", std::to_string(n_));
    // The file has one rekey method for the band, and the first SSID's code decides it.
    line("RekeyMethod", wpa_code(code(0)) ? "TIME" : "DISABLE");
    lines(
        "RekeyInterval=259200\nPMKCachePeriod=10\nMeshAutoLink=0\nMeshAuthMode=\nMeshEncrypType=\n"
        "MeshDefaultkey=0\nMeshWEPKEY=\nMeshWPAKEY=\nMeshId=\nWPAPSK=\n");
    for (int i = 0; i < kMaxSsids; ++i) line("WPAPSK" + std::to_string(i + 1), stored("wifi_psk_pwd", i));
    // An SSID with a WPA code gets key 2 whatever is stored. For the others the stored number is
    // pasted as a list entry, so a stored "1;2" becomes an empty place and does not shift the ones
    // behind it.
    line("DefaultKeyID", list(kMaxSsids, [&](int i) {
             return wpa_code(code(i)) ? std::string("2") : stored("wifi_def_key", i, true);
         }));
    for (int k = 1; k <= 4; ++k) {
        // The key number is part of the name, and the band and index digits follow it: key 1 of
        // the third SSID on band 1 is wifi_key113.
        const std::string name = "wifi_key" + std::to_string(k);
        const std::string prefix = "Key" + std::to_string(k);
        for (int i = 0; i < kMaxSsids; ++i) line(prefix + "Str" + std::to_string(i + 1), stored(name, i));
        // The key is read unchecked here because the file gets just a 0 or 1 derived from it.
        line(prefix + "Type",
             list(kMaxSsids, [&](int i) { return flag(wifi_wep_key_is_ascii(get(name, i))); }));
    }
    lines(
        "HSCounter=0\nStationKeepAlive=10\nHT_HTC=1\nHT_RDG=1\nHT_LinkAdapt=0\nHT_OpMode=0\nHT_MpduDensity="
        "5\n");
}

void profile::ht_lines() {
    const int client = five() ? 2 : 1;
    // With an uplink name present, the extension channel comes from the uplink. Otherwise a 2.4
    // GHz channel below 7 gives 1, which includes channel 0, and band 1 gives 0.
    if (*apcli_nvram_get(client, "apcli_remoteap_ssid"))
        line("HT_EXTCHA", std::to_string(store::to_int(apcli_nvram_get(client, "wifi_extchan_above"))));
    else
        line("HT_EXTCHA", flag(!five() && number("wifi_channel") < 7));
    line("HT_BW", flag(!begins(get("wifi_dot11_mode"), '7')));
    line("HT_AutoBA", flag(on("wifi_aggregate")));
    line("HT_BADecline", flag(!on("wifi_aggregate")));
    lines("HT_AMSDU=1\n");
    line("HT_BAWinSize", std::to_string(number("wifi_aggregate_frames")));
    line("HT_GI", flag(on("wifi_sgi")));
    line("HT_STBC", flag(on("wifi_tx_stbc")));
    lines("HT_MCS=33\nHT_TxStream=4\nHT_RxStream=4\nHT_PROTECT=1\nHT_DisallowTKIP=1\n");
    line("HT_BSSCoexistence", flag(!five() && store::cfg_first_is_1("wifi_coexist_enabled")));
    line("HT_LDPC", std::to_string(number("wifi_ldpc")));
    lines("GreenAP=0\n");
    const std::string mode = get("wifi_dot11_mode");
    line("VHT_BW", flag(five() && (begins(mode, '9') || begins(mode, '0'))));
    lines("VHT_Sec80_Channel=0\n");
    // On 2.4 GHz this line and the VHT_SGI and VHT_LDPC lines are 1 whatever is stored. The
    // settings count on band 1.
    line("VHT_STBC", flag(!five() || on("wifi_tx_stbc")));
    line("G_BAND_256QAM", flag(!five() && modelinfo_get_gband_use_256qam()));
    line("VHT_SGI", flag(!five() || on("wifi_sgi")));
    lines("VHT_BW_SIGNAL=0\n");
    line("VHT_LDPC", flag(!five() || on("wifi_ldpc")));
    lines("BW_Enable=0\nBW_Root=0\nBW_Priority=\nBW_Guarantee_Rate=\nBW_Maximum_Rate=\n");
    line("VOW_Airtime_Fairness_En",
         flag(store::cfg_first_is_1(five() ? "wifi_airtimefairness1" : "wifi_airtimefairness")));
    lines("GreenAP=0\nWscConfMode=0\n");
    line("WscConfStatus", store::cfg_first_is_1("wps_config_state") ? "2" : "1");
    // The PIN is read from a store file of its own. A missing PIN and a refused one both leave the
    // line empty.
    const std::optional<std::string> pin = store::taken(nvram_get_func("wps_device_pin", "/tmp/nvram.bcm"));
    line("WscVendorPinCode", profile_value("wps_device_pin", pin.value_or("")));
    lines("WscKeyASCII=1\nWscV2Support=1\nWCNTest=0\n");
}

// A WDS peer that is not a MAC would reach the driver as a list entry of the writer's choosing.
std::string wds_peer(const std::string& key, const std::string& value) {
    // An empty peer is an unused place, so it passes without a console line.
    if (value.empty() || check_mac(value)) return profile_value(key, value, true);
    LOG_FILE("%s refused: not a MAC, written as unset\n", key.c_str());
    return "";
}

void profile::access_and_wds_lines() {
    line("AccessPolicy0", plain("wifi_access_control"));
    line("AccessControlList0", wifi_build_acl_list(band_));
    lines(
        "AccessPolicy1=0\nAccessControlList1=\nAccessPolicy2=0\nAccessControlList2=\n"
        "AccessPolicy3=0\nAccessControlList3=\nAccessPolicy4=0\nAccessControlList4=\n"
        "AccessPolicy5=0\nAccessControlList5=\nAccessPolicy6=0\nAccessControlList6=\n"
        "AccessPolicy7=0\nAccessControlList7=\n");
    line("WdsEnable", stored("wifi_wds"));
    lines("WdsPhyMode=\n");
    const std::string e = wifi_sec_lookup(code(0)).encryp_type;
    line("WdsEncrypType", e + ";" + e + ";" + e + ";" + e);
    const std::string apmode = get("wifi_wds_apmode");
    // The first letter of the mode picks the family of peer keys: r or p the repeater's, m the
    // bridge's. With any other mode the list stays empty.
    const char* peers = begins(apmode, 'r') || begins(apmode, 'p') ? "wifi_wds_repeater"
                        : begins(apmode, 'm')                      ? "wifi_wds_bridge"
                                                                   : nullptr;
    std::string wds_list;
    if (peers)
        wds_list = list(4, [&](int i) {
            // Four places are written, and a refused peer leaves its place empty: one good peer
            // followed by a bad one gives the MAC and three semicolons.
            const std::string name = peers + std::to_string(i + 1) + "mac";
            return wds_peer(wifi_key_name(band_, name, 0), get(name));
        });
    line("WdsList", wds_list);
    const std::string c = code(0);
    std::string key;
    if (begins(c, '1')) {
        // The first SSID's default key number is put into the name by hand: number 2 gives
        // wifi_key2 on band 0 and wifi_key21 on band 1.
        const std::string name = "wifi_key" + get("wifi_def_key") + (five() ? "1" : "");
        key = profile_value(name, store::cfg(name));
    } else if (!begins(c, '0')) {
        // A code starting with 0 leaves the key empty. Everything else that is not WEP uses the
        // passphrase, and so does an empty code.
        key = stored("wifi_psk_pwd");
    }
    for (int i = 0; i < 4; ++i) line("Wds" + std::to_string(i) + "Key", key);
}

void profile::radius_lines() {
    line("RADIUS_Server", list(n_, [&](int i) {
             const std::string server = stored("wifi_radius_server", i, true);
             // A missing or refused server still needs its place in the list, so it is written as
             // 0.0.0.0.
             return server.empty() ? std::string("0.0.0.0") : server;
         }));
    line("RADIUS_Port", list(n_, [&](int i) { return std::to_string(number("wifi_radius_port", i)); }));
    for (int i = 0; i < 4; ++i)
        line("RADIUS_Key" + std::to_string(i + 1), stored("wifi_radius_login_key", i));
    lines(
        "RADIUS_Key5=\nRADIUS_Key6=\nRADIUS_Key7=\nRADIUS_Key8=\nRADIUS_Acct_Server=\nRADIUS_Acct_Port=1813\n"
        "RADIUS_Acct_Key=\n");
    line("own_ip_addr", plain("lan_ipaddr"));
    lines("Ethifname=\nEAPifname=group1\nPreAuthifname=group1\nEfuseBufferMode=0\nE2pAccessMode=2\n");
    line("session_timeout_interval", list(n_, [&](int i) {
             const int secs = number("wifi_radius_rekey_secs", i);
             // Intervals under a minute are written as 0: 30 becomes 0 and 3600 stays.
             return std::to_string(secs < 60 ? 0 : secs);
         }));
    lines(
        "idle_timeout_interval=0\nWiFiTest=0\nTGnWifiTest=0\nApCliEnable=0\nApCliSsid=\nApCliBssid=\n"
        "ApCliAuthMode=\nApCliEncrypType=\nApCliWPAPSK=\nApCliDefaultKeyID=0\n"
        "ApCliKey1Type=0\nApCliKey1Str=\nApCliKey2Type=0\nApCliKey2Str=\n"
        "ApCliKey3Type=0\nApCliKey3Str=\nApCliKey4Type=0\nApCliKey4Str=\n"
        "MACRepeaterEn=0\nMACRepeaterOuiMode=0\nPMFMFPC=0\nPMFMFPR=0\nPMFSHA256=0\n");
    line("BandSteering", flag(store::cfg_first_is_1("wifi_smart_conn")));
    lines("RadioOn=1\nSSID=\nWPAPSK=\nKey1Str=\nKey2Str=\nKey3Str=\nKey4Str=\n");
}

}  // namespace

std::string driver_profile_text(int band) {
    return profile(band).text();
}

}  // namespace wlan

int create_ralink_driver_conf(int band) {
    // The check comes before the mkdir, so a refused band runs no command.
    if (band != 0 && band != 1) return -1;
    if (band == 0)
        SYSTEM("mkdir -p /etc/Wireless/RT2860");
    else
        SYSTEM("mkdir -p /etc/Wireless/iNIC");
    const char* file = band == 0 ? "/etc/Wireless/RT2860/RT2860.dat" : "/etc/Wireless/iNIC/iNIC_ap.dat";
    // The text is complete before replace_file gets it, and the directory has to exist by then.
    return sys::replace_file(file, wlan::driver_profile_text(band), 0600) ? 0 : -1;
}
