// Fuzzes settings-file reading: the input as a settings file, read for node 3.
// Every value taken must carry a name the door knows, a value and its line,
// and no name may be taken twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "door/settings_file.h"
#include "fuzz/fuzz_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const std::string Path = FuzzDirectory() + "/qvrz.conf";
  std::ofstream(Path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(Data), std::streamsize(Size));
  SettingsFileResult File = ReadSettingsFile(Path, 3);
  if (!File.Present || !File.Read) abort();
  std::set<std::string> Names;
  for (const SettingValue& Value : File.Values) {
    if (Value.Value.empty() || !Value.Source.starts_with(Path + " line ")) abort();
    if (!Value.Name.starts_with("QVRZ_") && Value.Name != "QUIVER") abort();
    if (!Names.insert(Value.Name).second) abort();
  }
  return 0;
}
