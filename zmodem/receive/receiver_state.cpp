// The one instance of the receiver's state.
#include "zmodem/receive/receiver_state.h"

ReceiverState Receiver;
