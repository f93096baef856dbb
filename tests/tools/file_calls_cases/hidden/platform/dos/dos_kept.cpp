// Defines Resolve for others and calls the path mapping: no loop with
// dos_path, whose Resolve is its own.
int HostPath();
int Resolve() { return HostPath(); }
