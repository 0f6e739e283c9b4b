// svcmux: the service controller, one program installed under the name of each applet.
#include "svcmux/applets.h"

int main(int argc, char* argv[]) {
    return dispatch_applet(argc, argv);
}
