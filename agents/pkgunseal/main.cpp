// pkgunseal: "pkgunseal -f <source> -o <result> [-p <key>]" (agents/pkgunseal/unseal.h).
#include "agents/pkgunseal/unseal.h"

int main(int argc, char* argv[]) {
    return unseal::pkgunseal_main(argc, argv);
}
