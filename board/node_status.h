// This node's status record NODE.<n> and the refresh flags REFRESH.<n> that
// tell the other active nodes to look at it again.
#pragma once
#include <cstdint>
#include <string_view>

// Activity kinds written into the status record.
enum : uint8_t {
  ActivityReceiving = 10,  // the door receives a file (upload)
  ActivitySending = 11,    // the door sends a file (download)
};

// Rewrites this node's NODE.<n> with the activity Kind and Text (cut to 20
// characters), then signals the other nodes. A record that cannot be written is
// left as it was.
void WriteNodeStatus(uint8_t Kind, std::string_view Text);

// Creates an empty REFRESH.<n> for every other node whose NODE.<n> exists.
void SignalRefresh();
