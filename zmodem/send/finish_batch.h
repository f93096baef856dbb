// Ending a download batch after its last file.
#pragma once

// ZFIN until the receiver answers with ZFIN, then "OO".
void FinishBatch();
