// Binding QRN.EXE's own imports when another program has loaded it as a
// library: the system maps a program loaded that way without binding its
// imports and without running its start-up, so every exported function calls
// BindOwnImports() before anything else.
#pragma once

// Fills the module's import address table from the modules it names (loading
// them when needed), once; does nothing when the loader bound it already.
// False when an import could not be found (the calls that need it would fail).
bool BindOwnImports();
