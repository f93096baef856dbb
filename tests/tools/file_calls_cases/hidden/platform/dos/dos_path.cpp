// A helper of its own in an anonymous namespace, named as a function that
// dos_kept defines for others: a call of it stays in this file.
namespace {
int Resolve() { return 1; }
}  // namespace
int HostPath() { return Resolve(); }
