// mount and umount in the router: it holds no mount capability, so the stand-ins ask the lab's mount
// service (lab/lib/mount_service.sh, outside the router) to do a mount of its table in the router's
// mount namespace, through the pipe /lab/mount/requests, and end with the service's answer.
#pragma once

// mount [-t TYPE] [-o OPTIONS] SOURCE DIR, umount DIR: 0 when the service did it, else 1.
int ask_mount_service(const char* name, int argc, char** argv);
