// The receiver's own state: the file being received and the progress of its
// data phase. The protocol state it shares with the link layer is in Engine.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "zmodem/link/transfer_file.h"

struct ReceiverState {
  TransferFile ReceiveFile;  // open from admission until the per-file loop closes it
  bool FileOpened = false;   // admission opened or created ReceiveFile for this attempt
  bool Refused = false;      // admission refused the offer: answered with ZSKIP, logged as failed
  std::map<std::string, int> Offers;  // names offered in this batch (upper case), how often each
  int32_t ReceivedBytes = 0; // file offset of the next byte expected
  int16_t RetriesLeft = 0;   // errors still tolerated before the file fails
  bool Heard = false;        // a header came whole since the last subpacket written
  bool Resending = false;    // a ZRPOS for an error is out: data for the old offset is stale
  uint32_t StaleUntil = 0;   // tick count at which stale data is no longer expected
};
extern ReceiverState Receiver;
