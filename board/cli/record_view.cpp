// Writing a record view as text or JSON.
#include "board/cli/record_view.h"

#include <algorithm>
#include <cstdio>

namespace {

// Characters, not bytes: UTF-8 continuation bytes take no column.
size_t Columns(const std::string& Text) {
  // The bytes C3 A9 of one accented letter count as 1: C3 & C0 is C0, while A9 & C0 is 80.
  return size_t(std::count_if(Text.begin(), Text.end(), [](char C) { return (uint8_t(C) & 0xC0) != 0x80; }));
}

std::string Padded(const std::string& Text, size_t Width, bool Right) {
  size_t Used = Columns(Text);
  // The comparison comes before the subtraction because the sizes are unsigned; text wider than
  // Width gets no fill and is never cut.
  std::string Fill(Width > Used ? Width - Used : 0, ' ');
  return Right ? Fill + Text : Text + Fill;
}

std::string FormatFields(const ViewRow& Row) {
  size_t Width = 0;
  // Names are measured in a first pass so that the values start in one column, two blanks after
  // the longest name.
  for (const ViewField& Field : Row) Width = std::max(Width, Field.Name.size());
  std::string Text;
  for (const ViewField& Field : Row) Text += Padded(Field.Name, Width, false) + "  " + Field.Value + "\n";
  return Text;
}

std::string FormatTable(const std::vector<ViewRow>& Rows) {
  if (Rows.empty()) return "(no records)\n";
  std::vector<size_t> Widths;
  for (const ViewField& Field : Rows.front()) Widths.push_back(Field.Name.size());
  // Widths has one entry per field of the first row, so a later row must not hold more fields than
  // that one.
  for (const ViewRow& Row : Rows)
    for (size_t Column = 0; Column < Row.size(); ++Column)
      Widths[Column] = std::max(Widths[Column], Columns(Row[Column].Value));
  auto Line = [&](const ViewRow& Row, bool Header) {
    std::string Text;
    for (size_t Column = 0; Column < Row.size(); ++Column) {
      bool Last = Column + 1 == Row.size();
      const std::string& Cell = Header ? Row[Column].Name : Row[Column].Value;
      // Bare also aligns the header, which puts a number's name flush right above its values. The
      // last cell stays unpadded, so lines carry no trailing blanks.
      Text += Last ? Cell : Padded(Cell, Widths[Column], Row[Column].Bare) + "  ";
    }
    return Text + "\n";
  };
  std::string Text = Line(Rows.front(), true);
  for (const ViewRow& Row : Rows) Text += Line(Row, false);
  return Text;
}

std::string JsonString(const std::string& Text) {
  std::string Quoted = "\"";
  for (char C : Text) {
    if (C == '"' || C == '\\') {
      Quoted += '\\';
      Quoted += C;
    } else if (uint8_t(C) < 0x20) {
      char Escape[8];
      std::snprintf(Escape, sizeof Escape, "\\u%04x", unsigned(uint8_t(C)));
      Quoted += Escape;
    } else {
      Quoted += C;
    }
  }
  return Quoted + "\"";
}

}  // namespace

std::string FormatText(const RecordView& View) {
  // An empty view takes the table branch even when Table is false, since front() needs a row.
  std::string Text = View.Table || View.Rows.empty() ? FormatTable(View.Rows) : FormatFields(View.Rows.front());
  if (View.TrailingBytes == 0) return Text;
  return Text + "(" + std::to_string(View.TrailingBytes) + " bytes after the last whole record)\n";
}

std::string FormatJson(const RecordView& View) {
  std::string Json = "{\"kind\": " + JsonString(View.Kind) + ", \"records\": [";
  for (size_t Row = 0; Row < View.Rows.size(); ++Row) {
    // Separators go before each element but the first, so no comma trails the last one.
    Json += Row ? ",\n  {" : "\n  {";
    for (size_t Column = 0; Column < View.Rows[Row].size(); ++Column) {
      const ViewField& Field = View.Rows[Row][Column];
      // A bare value is copied as it stands and must already be a valid JSON number, true or
      // false.
      Json += (Column ? ", " : "") + JsonString(Field.Name) + ": " +
              (Field.Bare ? Field.Value : JsonString(Field.Value));
    }
    Json += "}";
  }
  Json += View.Rows.empty() ? "]" : "\n]";
  return Json + ", \"trailing_bytes\": " + std::to_string(View.TrailingBytes) + "}\n";
}
