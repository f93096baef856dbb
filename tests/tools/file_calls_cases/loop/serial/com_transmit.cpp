// Calls the inline step of com.h, whose wait is defined here.
#include "serial/com.h"
void ComWaitToSend() {}
void ComWriteChar(char) { ComPrepareToSend(); }
