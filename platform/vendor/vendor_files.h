// The board's own kernel files: the /proc entries of the vendor's modules and its flash devices.
//
// They exist on the board only, so they are named once here and every module reaches them through
// vendor_path(). A file /etc/vendor_files (absent on a board) may point an entry at another device
// path, one "name=path" line per entry, so that the lab can stand an ordinary file in for a /proc
// entry it cannot create. The file is read once per process (and again when a test moves the root).
#pragma once

#include <string>
#include <string_view>

enum class vendor_file {
    upgrade_file,     // the upgrade writer of kernel_upgrade.ko, takes the image and the partition map
    mtdblock0,        // the flash block that holds the board's production header
    mtd22,            // the flash partition of the configuration store (its flash copy)
    mtdblock16,       // the radios' EEPROM images: ra0 from offset 0, rai0 from 0x8000
    wifi_driver,      // none on a board (the driver answers its ioctls); a folder of answers in the lab
    dv_private_data,  // the factory's private data: MAC, region, serial number, SSID, WPS PIN, model
    mtd19,            // the traffic meter's old flash partition (erased once its data moved)
    mtdblock19,       // the same partition read as a block device
    mtdblock26,       // the traffic meter's new flash partition
    // The switches and notice files of the platform's firewall modules, written with vendor_proc_write.
    firewall_block,                   // /proc/net/firewall_block: DMZ mark, clear, inbound port notices
    spi_enable,                       // /proc/net/spi_enable: SPI switch and its interfaces
    echo_chargen_config,              // /proc/net/echo_chargen_config
    clamp_total_session_for_one_src,  // /proc/net/clamp_total_session_for_one_src
    psd_udp_tcp_vanilla_port_scan,    // /proc/net/psd_udp_tcp_vanilla_port_scan
    arp_protect_enable,               // /proc/arp_protect_enable: ARP protection and its bound pairs
    condition_schedule,               // /proc/net/ipt_condition/schedule: the firewall schedule, 1 or 0
    cnapt_serv,                       // the NAPT module's list of port-map entries
    cnapt_render,  // none on a board; in the lab the nat rules that give the NAPT entries their effect
    ppp_idle,      // the kernel's idle switch for PPP links, set when a PPP link starts
    trigger_rs,    // /proc/net/trigger_rs: whether and on which interface router solicitations go out
    // The LAN switch ports' link as the link library sees them: none on a board (the library asks the
    // switch); in the lab files a scenario writes, "1" for link, optionally followed by the speed.
    port0_link,
    port1_link,
    port2_link,
    port3_link,
    esw_cnt,         // /proc/mt7621/esw_cnt: the switch's per-port packet counters
    dv_led_status,   // /proc/dv_led/status: the LED module's state of each LED
    printer_status,  // /proc/printer_status: the USB printer module's report
    // The LAN edge services' kernel switches, present while their modules are loaded.
    accessctl_block,  // /proc/accessctl_block: the MAC access control's mode and list
    mtdblock25,       // the flash partition of the OpenVPN certificate set
    base_mac_addr,    // /proc/nvram/BaseMacAddr: the board's base MAC, six hex numbers
    sipalg_enable,    // /proc/sipalg_enable: the SIP application-level gateway, 1 or 0
    sw_ar8327,        // /proc/sw_ar8327: the LAN switch's IGMP snooping and register writes
    bt_igmp_forward,  // /proc/net/bt_igmp_forward: the IGMP-forward module's LAN and WAN addresses
    // USB: the usb-storage driver's folder of per-host files, the kernel's USB device list and the
    // printer-sharing module's folder, present while it is loaded.
    usb_storage,
    usb_devices,
    netusb_module,
    // VLAN bridging, QoS and the traffic meter.
    if_br_ctl,         // /proc/net/if_br_ctl: the bridge-control module's WAN and LAN entries
    qos,               // /proc/qos: the priority module's on/off switch
    tm_limit_enable,   // /proc/tm/tm_limit_enable: the traffic meter's volume limit, 1 or 0
    tm_limit_value,    // /proc/tm/tm_limit_value: the limit's volume
    tm_limit_dir,      // /proc/tm/tm_limit_dir: the direction the limit counts
    priority_channel,  // none on a board (netlink to the priority module); in the lab a file of the messages
    actual_up_rate,    // none on a board (the library measures); in the lab a file with the rate in kbit/s
    // The radios' kernel files: the LED module's Wi-Fi and WPS states, the driver's statistics reset
    // and the Wi-Fi isolation module's settings (present while the module is loaded).
    dv_led_wifi_mode,
    dv_led_wps_running,
    wifi_statistics,
    wifi_isolation,
    // IPv6 bridging: the ipv6_br module's interface list and switch, present while it is loaded.
    ipv6_br,
    // The read-write flash filesystem: its partition as block and MTD device, the UBI driver's
    // control node numbers and the kernel's list of character and block device majors.
    mtdblock28,
    mtd28,
    ubi_ctrl_dev,
    proc_devices,
    // The web interface's language pack in flash: none on a board (the platform library writes its
    // partition); in the lab an ordinary file standing for that partition.
    language_flash,
};

// The device path of the entry, to open with the sys:: file calls.
std::string vendor_path(vendor_file file);
// The entry's path on the board, by which commands name it ("flash_erase /dev/mtd22 0 100").
std::string_view vendor_board_path(vendor_file file);
// The device path of the entry whose board path is `board_path` (a tool handed the board's name of a
// device on its command line); the path itself when no entry has it.
std::string vendor_path_of_board_path(std::string_view board_path);
