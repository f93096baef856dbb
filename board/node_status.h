// This node's status record NODE.<n> and the refresh flags REFRESH.<n> that
// tell the other active nodes to look at it again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// The 106-byte record and the offsets of its fields: counted strings of 30
// (InfoText1, InfoText2) and 20 characters (ActivityText), the values as their
// four little-endian bytes, the rest single bytes.
constexpr size_t NodeStatusSize = 106;
constexpr size_t InfoText1At = 0, InfoText2At = 31, InfoValue1At = 62, ConfigValueAt = 66,
                 InfoByte1At = 70, ActivityKindAt = 71, ActivityTextAt = 72, InfoValue2At = 93,
                 InfoValue3At = 97, InfoValue4At = 101, InfoByte2At = 105;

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
