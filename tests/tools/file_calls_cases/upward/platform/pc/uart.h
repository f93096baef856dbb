// A UART that reaches up into the host lines' room for its line.
#pragma once
#include "platform/lines/line.h"
struct UartState { HostLine* Line; };
