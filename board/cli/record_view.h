// What `qvrz-board show` prints, in a neutral form: the named fields of each
// record of a file, written out either as aligned text for the sysop or as
// JSON for boards written in other languages.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ViewField {
  std::string Name;   // lower case with underscores, also the JSON key
  std::string Value;  // UTF-8 text, or a number or true/false
  bool Bare = false;  // a number or Boolean: right-aligned, no quotes in JSON
};
using ViewRow = std::vector<ViewField>;

struct RecordView {
  std::string Kind;             // "config", "door_info", "node_status" or "transfer_log"
  std::vector<ViewRow> Rows;    // one per record; every row has the same fields
  bool Table = false;           // a log: one line per record instead of one per field
  uint32_t TrailingBytes = 0;   // bytes after the last whole record
};

// One "name  value" line per field, or for a table a header line and one
// line per record; a note on trailing bytes at the end.
std::string FormatText(const RecordView& View);

// {"kind": ..., "records": [{field: value, ...}, ...], "trailing_bytes": n}
std::string FormatJson(const RecordView& View);
