// Reading the board's files for `show`.
//
// The layouts are the door's own: the record structs of CONFIG and QVRDOOR,
// and the field offsets of NODE.<n> and TRANSFER.<node>. Texts are code page
// 437 and shown as UTF-8; the four-byte values are little-endian and shown as
// unsigned numbers. The file is found as the door finds board files, without
// regard to case (transfer.1 names TRANSFER.1), and the paths in the records,
// which the board writes in DOS form, are shown as the host paths they name,
// with "/" alone; a sent file's log record, which holds only its name, shows
// the name.
#include "board/cli/show_command.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "board/cli/record_view.h"
#include "board/config_records.h"
#include "board/node_status.h"
#include "board/transfer_log.h"
#include "platform/console/cp437.h"
#include "platform/dos/dos.h"

namespace {

using Bytes = std::string;

ViewField Text(const char* Name, std::string_view Cp437) {
  return {Name, Cp437TextToUtf8(Cp437), false};
}

// A path of a record, as the host path it names.
ViewField HostPathText(const char* Name, std::string_view Cp437) {
  return Text(Name, HostPath(Cp437));
}

ViewField Number(const char* Name, uint64_t Value) { return {Name, std::to_string(Value), true}; }
ViewField Flag(const char* Name, bool Value) { return {Name, Value ? "true" : "false", true}; }

uint32_t Value32(const void* At) {
  const uint8_t* Byte = static_cast<const uint8_t*>(At);
  return uint32_t(Byte[0]) | uint32_t(Byte[1]) << 8 | uint32_t(Byte[2]) << 16 | uint32_t(Byte[3]) << 24;
}

// The counted string at At of a record: its length byte, at most Capacity characters.
std::string_view CountedAt(const Bytes& Record, size_t At, size_t Capacity) {
  size_t Length = std::min(size_t(uint8_t(Record[At])), Capacity);
  return std::string_view(Record).substr(At + 1, Length);
}

ViewRow ConfigRow(const Bytes& File) {
  DoorConfig Config;
  std::memcpy(&Config, File.data(), sizeof Config);
  return {HostPathText("home_directory", CountedText(Config.HomeDirectory)),
          HostPathText("skip_list_directory", CountedText(Config.SkipListDirectory)),
          Number("config_value", Value32(Config.ConfigValue)),
          Number("highest_node", Config.HighestNode)};
}

ViewRow DoorInfoRow(const Bytes& File) {
  DoorInfo Info;
  std::memcpy(&Info, File.data(), sizeof Info);
  return {Number("node_number", Info.NodeNumber),
          Text("info_text_1", CountedText(Info.InfoText1)),
          Text("info_text_2", CountedText(Info.InfoText2)),
          Number("info_value_1", Value32(Info.InfoValue1)),
          Number("info_value_2", Value32(Info.InfoValue2)),
          Number("info_value_3", Value32(Info.InfoValue3)),
          Number("info_value_4", Value32(Info.InfoValue4)),
          Number("info_byte_1", Info.InfoByte1),
          Number("info_byte_2", Info.InfoByte2)};
}

std::string ActivityName(uint8_t Kind) {
  if (Kind == ActivityReceiving) return "receiving";
  if (Kind == ActivitySending) return "sending";
  return "other";
}

ViewRow NodeStatusRow(const Bytes& File) {
  uint8_t Kind = uint8_t(File[ActivityKindAt]);
  return {Number("activity_kind", Kind),
          {"activity", ActivityName(Kind), false},
          Text("activity_text", CountedAt(File, ActivityTextAt, 20)),
          Text("info_text_1", CountedAt(File, InfoText1At, 30)),
          Text("info_text_2", CountedAt(File, InfoText2At, 30)),
          Number("info_value_1", Value32(&File[InfoValue1At])),
          Number("config_value", Value32(&File[ConfigValueAt])),
          Number("info_value_2", Value32(&File[InfoValue2At])),
          Number("info_value_3", Value32(&File[InfoValue3At])),
          Number("info_value_4", Value32(&File[InfoValue4At])),
          Number("info_byte_1", uint8_t(File[InfoByte1At])),
          Number("info_byte_2", uint8_t(File[InfoByte2At]))};
}

// A log record's path: a sent file's record holds only a backslash and the
// name, which names no directory, so the bare name is shown; any other path
// is shown as the host path it names.
ViewField LoggedPathText(std::string_view Cp437) {
  bool NameOnly = Cp437.size() > 1 && Cp437[0] == '\\' &&
                  Cp437.find_first_of("\\/", 1) == std::string_view::npos;
  return NameOnly ? Text("path", Cp437.substr(1)) : HostPathText("path", Cp437);
}

ViewRow LogRow(const Bytes& Record, size_t Index) {
  uint8_t Direction = uint8_t(Record[DirectionAt]);
  return {Number("record", Index + 1),
          {"direction", Direction == LogSent ? "sent" : Direction == LogReceived ? "received" : "other", false},
          Number("bytes", Value32(&Record[ByteCountAt])),
          Number("cps", Value32(&Record[CpsAt])),
          Flag("skipped", Record[SkippedAt] != 0),
          Flag("failed", Record[FailedAt] != 0),
          LoggedPathText(CountedAt(Record, FilePathAt, FilePathCapacity))};
}

struct FileKind {
  const char* Prefix;  // of the file name, in upper case
  const char* Kind;
  size_t RecordSize;
  ViewRow (*RowOf)(const Bytes& File);  // a file of one record; null for the log
};
constexpr FileKind FileKinds[] = {
    {"CONFIG.", "config", DoorConfigSize, ConfigRow},
    {"QVRDOOR.", "door_info", DoorInfoSize, DoorInfoRow},
    {"NODE.", "node_status", NodeStatusSize, NodeStatusRow},
    {"TRANSFER.", "transfer_log", LogRecordSize, nullptr},
};

const FileKind* KindOfFile(const std::string& Path) {
  std::string Name = Path.substr(Path.find_last_of('/') + 1);
  for (char& C : Name) C = char(std::toupper(uint8_t(C)));
  for (const FileKind& Kind : FileKinds)
    if (Name.starts_with(Kind.Prefix)) return &Kind;
  return nullptr;
}

RecordView ViewOf(const FileKind& Kind, const Bytes& File) {
  RecordView View;
  View.Kind = Kind.Kind;
  if (Kind.RowOf) {
    View.Rows.push_back(Kind.RowOf(File));
    return View;
  }
  View.Table = true;
  size_t Whole = File.size() / LogRecordSize;
  for (size_t Index = 0; Index < Whole; ++Index)
    View.Rows.push_back(LogRow(File.substr(Index * LogRecordSize, LogRecordSize), Index));
  View.TrailingBytes = uint32_t(File.size() - Whole * LogRecordSize);
  return View;
}

}  // namespace

int RunShow(const std::vector<std::string>& Arguments) {
  std::string Path;
  bool Json = false;
  for (const std::string& Argument : Arguments) {
    if (Argument == "--json") {
      Json = true;
    } else if (Path.empty() && !Argument.starts_with("--")) {
      Path = Argument;
    } else {
      std::fprintf(stderr, "qvrz-board show: unexpected argument %s\n", Argument.c_str());
      return 2;
    }
  }
  if (Path.empty()) {
    std::fprintf(stderr, "qvrz-board show: name a board file\n");
    return 2;
  }
  const FileKind* Kind = KindOfFile(Path);
  if (!Kind) {
    std::fprintf(stderr, "qvrz-board show: %s is not a CONFIG, QVRDOOR, NODE or TRANSFER file\n",
                 Path.c_str());
    return 2;
  }
  std::error_code Ignored;
  if (!std::filesystem::exists(Path, Ignored)) Path = HostPath(Path);
  std::ifstream In(Path, std::ios::binary);
  Bytes File((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  if (!In.is_open() || In.bad()) {
    std::fprintf(stderr, "qvrz-board show: cannot read %s: %s\n", Path.c_str(), std::strerror(errno));
    return 1;
  }
  if (Kind->RowOf && File.size() < Kind->RecordSize) {
    std::fprintf(stderr, "qvrz-board show: %s holds %zu bytes, less than one %zu-byte record\n",
                 Path.c_str(), File.size(), Kind->RecordSize);
    return 1;
  }
  RecordView View = ViewOf(*Kind, File);
  std::fputs((Json ? FormatJson(View) : FormatText(View)).c_str(), stdout);
  return 0;
}
