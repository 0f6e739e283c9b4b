// hostinit: process 1 of a lab host's namespaces (the ISP, the LAN clients, the LAN switch).
//
// It keeps the namespaces alive while the lab is up and reaps the daemons started in them, so that a
// finished DHCP client does not linger as a zombie. TERM or INT ends it, and with it every process of
// the host's PID namespace.
#include <signal.h>
#include <sys/wait.h>

#include <initializer_list>

int main() {
    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGCHLD);
    sigaddset(&wanted, SIGTERM);
    sigaddset(&wanted, SIGINT);
    sigprocmask(SIG_BLOCK, &wanted, nullptr);
    // Process 1 of a namespace only receives signals it handles.
    struct sigaction noop {};
    noop.sa_handler = [](int) {};
    for (int sig : {SIGCHLD, SIGTERM, SIGINT}) sigaction(sig, &noop, nullptr);
    for (;;) {
        int sig = sigwaitinfo(&wanted, nullptr);
        if (sig == SIGTERM || sig == SIGINT) return 0;
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
}
