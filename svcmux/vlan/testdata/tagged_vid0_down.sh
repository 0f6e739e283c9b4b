
#Disable port-based vlan...

/usr/sbin/config-vlan.sh 3 0

/usr/sbin/brctl addif group1 eth2.13

/usr/sbin/rmmod if_br_ctl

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

