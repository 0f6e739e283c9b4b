
#Disable port-based vlan...

/usr/sbin/config-vlan.sh 3 0

/usr/sbin/brctl delif group2 ra1

/usr/sbin/brctl addif group1 ra1

/usr/sbin/rc wifi_isolation start

/usr/sbin/brctl delif group2 eth2.10

/usr/sbin/brctl addif group1 eth2.10

/usr/sbin/brctl delif group2 eth3.10

/usr/sbin/ifconfig group2 down

/usr/sbin/brctl delbr group2

/usr/sbin/ifconfig eth3.10 down

/usr/sbin/vconfig rem eth3.10

/bin/echo 3 > /proc/sys/vm/drop_caches; /usr/sbin/insmod /lib/modules/2.6.36/kernel/net/nat/hw_nat/hw_nat.ko

/usr/sbin/brctl delif group1 eth2.13

/usr/sbin/ifconfig eth2.13 down

/usr/sbin/vconfig rem eth2.13

/usr/sbin/brctl delif group1 eth2.12

/usr/sbin/ifconfig eth2.12 down

/usr/sbin/vconfig rem eth2.12

/usr/sbin/brctl delif group1 eth2.11

/usr/sbin/ifconfig eth2.11 down

/usr/sbin/vconfig rem eth2.11

/usr/sbin/brctl delif group1 eth2.10

/usr/sbin/ifconfig eth2.10 down

/usr/sbin/vconfig rem eth2.10

/usr/sbin/brctl addif group1 eth2

