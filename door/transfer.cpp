// The transfer run. The line, the status window and the two directions are
// joined here as each of them becomes available.
#include "door/transfer.h"

void RunTransfer(const TransferRequest&) {}
