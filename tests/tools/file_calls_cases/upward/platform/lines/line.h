// A host line kind, above the emulated PC.
#pragma once
struct HostLine {};
