/usr/sbin/brctl delif group1 eth2
/usr/sbin/vconfig add eth2 10
/usr/sbin/ifconfig eth2.10 up
/usr/sbin/brctl addif group1 eth2.10
/usr/sbin/vconfig add eth2 11
/usr/sbin/ifconfig eth2.11 up
/usr/sbin/brctl addif group1 eth2.11
/usr/sbin/vconfig add eth2 12
/usr/sbin/ifconfig eth2.12 up
/usr/sbin/brctl addif group1 eth2.12
/usr/sbin/vconfig add eth2 13
/usr/sbin/ifconfig eth2.13 up
/usr/sbin/brctl addif group1 eth2.13
/usr/sbin/vconfig add eth3 20
/usr/sbin/ifconfig eth3.20 up
/usr/sbin/vconfig set_egress_map eth3.20 0 0
/usr/sbin/vconfig set_egress_map eth3.20 1 0
/usr/sbin/vconfig set_egress_map eth3.20 2 0
/usr/sbin/vconfig set_egress_map eth3.20 3 0
/usr/sbin/vconfig set_egress_map eth3.20 4 0
/usr/sbin/vconfig set_egress_map eth3.20 5 0
/usr/sbin/vconfig set_egress_map eth3.20 6 0
/usr/sbin/vconfig set_egress_map eth3.20 7 0
/usr/sbin/insmod /lib/modules/if_br_ctl.ko
/bin/echo WAN0=eth3.20 > {if_br_ctl}
/usr/sbin/brctl delif group1 eth2.11
/bin/echo LAN0=eth2.11 > {if_br_ctl}

#Enable port-based vlan...

/sbin/switch reg w 2004 ff0003
/sbin/switch reg w 2104 ff0003
/sbin/switch reg w 2204 ff0003
/sbin/switch reg w 2304 ff0003
/sbin/switch reg w 2404 ff0003
/sbin/switch reg w 2504 ff0003
/sbin/switch reg w 2010 810000c0
/sbin/switch reg w 2110 810000c0
/sbin/switch reg w 2210 810000c0
/sbin/switch reg w 2310 810000c0
/sbin/switch reg w 2410 810000c0
/sbin/switch reg w 2510 810000c0
/sbin/switch reg w 2610 81000000
/sbin/switch reg w 2710 81000000
/sbin/switch reg w 2604 20ff0003
/sbin/switch reg w 2704 20ff0003
/sbin/switch reg w 2014 10000D
/sbin/switch reg w 2114 10000C
/sbin/switch reg w 2214 10000B
/sbin/switch reg w 2314 10000A
/sbin/switch vlan set 0 13 10000011
/sbin/switch vlan set 1 12 01000011
/sbin/switch vlan set 1 11 00100011
/sbin/switch vlan set 1 10 00010011
