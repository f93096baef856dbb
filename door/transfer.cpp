// The transfer run: attach the caller's line to the COM port, open the port,
// draw the status window, send the download list or receive the upload, then
// release the window and close the port. Every path that opened the port
// closes it. The result is the exit code of QVRZ_EXIT_STATUS=1, which the
// entry uses only when asked.
#include "door/transfer.h"

#include <string>
#include <string_view>

#include "board/file_tally.h"
#include "board/operator_log.h"
#include "board/transfer_log.h"
#include "door/download_list.h"
#include "door/exit_status.h"
#include "door/start_up_hints.h"
#include "door/status_window.h"
#include "platform/lines/com_lines.h"
#include "platform/console/console.h"
#include "serial/com.h"
#include "zmodem/link/state.h"
#include "zmodem/link/transfer_file.h"
#include "zmodem/receive/receive_batch.h"

namespace {

// The driver takes the speed as 16 bits and never 0. A speed whose low 16
// bits are 0 (65536, 131072, ...) is programmed as the fastest divisor, which
// is what 65536 bit/s comes to anyway.
uint16_t PortSpeed(int32_t Speed) {
  uint16_t Low = uint16_t(Speed);
  return Low != 0 ? Low : 65535;
}

std::string_view StripTrailingBackslash(std::string_view Text) {
  if (!Text.empty() && Text.back() == '\\') Text.remove_suffix(1);
  return Text;
}

// What a receiving peer's ZRINIT asked for, for the operator log; nothing
// for an upload, whose peer shows only the CRC of its data, nor when no file
// went out with a CRC: then no receiver ever answered.
std::string ReceiverWords(bool Sending) {
  if (!Sending || OperatorLog.PeerCrc.empty()) return {};
  std::string Words = Engine.TxEscapeControls ? "escape controls, " : "";
  if (Engine.ReceiverBufferLength > 0) return Words + "buffer " + std::to_string(Engine.ReceiverBufferLength);
  return Words + "full streaming";
}

// False when an upload's session broke down; a download's files tell how it went.
bool MoveFiles(const TransferRequest& Request, bool Sending) {
  if (Sending) {
    SendDownloadList(Request.Path, Request.Speed, Request.Port, ShowFileInfo, ShowProgress, Request.ListBase);
    return true;
  }
  if (Request.SendMode) HintListMissing(Request.Path);
  return ReceiveBatch(StripTrailingBackslash(Request.Path), Request.Speed, Request.Port,
                      ShowFileInfo, ShowProgress);
}

}  // namespace

int RunTransfer(const TransferRequest& Request) {
  std::string Reason;
  FileTally = {};
  HintWhenComLineUnset(Request.Port);
  if (!AttachComLine(Request.Port, Reason)) {
    ConsoleWriteLine("COM" + std::to_string(Request.Port) + ": " + Reason);
    return ExitNoTransfer;
  }
  ComOpen(Request.Port, PortSpeed(Request.Speed), 0, 0, 0, 8, 'N', 1, true);
  ConsoleStart();
  OpenStatusWindow(Request.SendMode);
  bool Sending = Request.SendMode && FileExists(Request.Path);
  StartOperatorLog(TransferLog.NodeParameter, Sending, ComLineName(Request.Port), Request.Port,
                   Request.Speed);
  bool InOrder = MoveFiles(Request, Sending);
  bool Carrier = ComCarrier();
  FinishOperatorLog(ReceiverWords(Sending));
  CloseStatusWindow();
  ComClose(true);
  DetachComLine(Request.Port);
  ConsoleFinish();
  return TransferExitCode(InOrder, Carrier);
}
