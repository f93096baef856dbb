// The board, engine, line and display set-up that both engine fixtures share.
#include "support/engine_fixture.h"

#include "board/config_records.h"
#include "board/transfer_log.h"
#include "platform/pc/clock.h"
#include "platform/lines/memory_line.h"
#include "serial/com.h"
#include "zmodem/link/state.h"

EngineFixture* EngineFixture::Current = nullptr;

void EngineFixture::SetUp() {
  BoardConfigFields Fields;
  Fields.SkipListDirectory = Board.Directory();
  Board.WriteConfig("1", Fields);
  ConfigRecords = {};
  // A failed assertion returns from SetUp here, so nothing below runs, and Current stays null.
  ASSERT_EQ(LoadDoorConfig(Board.PathOf("CONFIG.1")), 0);
  UseEmptyDoorInfo(1);
  TransferLog = {.NodeParameter = "1"};
  Transfer = {};
  Engine = {};
  ProtocolInit();
  UseSimulatedClock();
  ResetMemoryLine();
  AttachMemoryLine(1);
  ComInit();
  ComOpen(1, 57600, 0, 0, 0, 8, 'N', 1, true);
  Current = this;
}

void EngineFixture::TearDown() {
  ComClose(true);
  ResetMemoryLine();
  UseRealClock();
  Current = nullptr;
}

void EngineFixture::Progress() {
  EngineFixture* Test = Current;
  ++Test->ProgressCalls;
  if (!Transfer.StatusText.empty()) Test->Shown.push_back(Transfer.StatusText);
  // Emptied once recorded, so later calls don't add the same text again; a text the engine sets
  // anew is added even if it equals the last.
  Transfer.StatusText.clear();
  // Runs last, so the test's hook finds this call already counted and its text in Shown.
  if (Test->OnProgress) Test->OnProgress();
}

void EngineFixture::FileStart() { ++Current->FileStartCalls; }
