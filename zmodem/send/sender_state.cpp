// The one instance of the sender's state.
#include "zmodem/send/sender_state.h"

SenderState Sender;
