// The download run: every line of the list file is sent as one file.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Reads the list at ListPath as a DOS text file and sends each line with
// SendOneFile, the final line flagged as the last file; a relative path is
// taken from Base when Base is not empty. A list that cannot be
// opened or read ends the run quietly; the caller closes the port as always.
void SendDownloadList(std::string_view ListPath, int32_t Speed, uint16_t Port, void (*FileStart)(),
                      void (*Progress)(), const std::string& Base = {});
