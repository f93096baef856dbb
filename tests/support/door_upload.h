// The built door receiving an upload on one end of a socketpair, with the
// test's scripted sender on the other, for tests that act on the board's files
// at a point of the exchange they choose: between two files, or in the middle
// of one while its data are arriving. The door runs as a board runs it: its
// own process, the line on its standard input and output, the operator log in
// the board's OPERATOR.LOG.
#pragma once
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "support/fault_runs.h"
#include "support/run_process.h"
#include "support/scripted_sender.h"

// An offer of Data under Name, dated Time as a sender dates it.
zwire::OfferedFile OfferOf(const std::string& Name, const std::string& Data, time_t Time);

class DoorUpload {
 public:
  // Starts the door on node 1 receiving into Directory, with Env over the
  // board's usual environment. Set Sender's files (and Answer) before the
  // first exchange.
  DoorUpload(const FaultBoard& Board, const std::string& Directory, const std::vector<std::string>& Env);
  ~DoorUpload();
  DoorUpload(const DoorUpload&) = delete;
  DoorUpload& operator=(const DoorUpload&) = delete;

  // Exchanges with the door until Done() holds, the door's side of the line
  // ends, or nothing arrives for QuietMs; true when Done() held.
  bool ExchangeUntil(const std::function<bool()>& Done, int QuietMs = 30000);
  // The caller hangs up: the line goes both ways at once.
  void HangUp();
  // Waits for the door to end by itself, its time limit at most.
  ProcessResult Finish();

  zwire::ScriptedSender Sender;

 private:
  bool Exchange(int Ms);
  void Put(const std::string& Bytes);

  RunningProcess Door;
  int Line = -1;      // the caller's end; -1 after the hang-up
  std::string Heard;  // everything the door sent
  bool Ended = false;
};
