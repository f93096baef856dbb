// Keeping a directory for the session (DosKeepDirectory): its host path is
// resolved once, here, and the kept directories (dos_kept.h) know it from then
// on, so the path mapping finds names in it without resolving it again.
#include "platform/dos/dos.h"
#include "platform/dos/dos_kept.h"
#include "platform/dos/dos_names.h"

void DosKeepDirectory(std::string_view DosDirectory) {
  std::string_view Text = WithoutTrailingSeparators(DosDirectory);
  if (Text.empty() || KeptDirectoryOf(Text)) return;
  KeepHostDirectory(Text, HostPath(Text));
}
