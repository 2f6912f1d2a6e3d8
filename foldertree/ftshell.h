// The shell's declarations as the folder tree's sources take them. The
// shell's scripting interfaces call one of theirs FolderItem, the name of the
// tree's own item record; they are not used here and are renamed on the way
// in. foldertree.h includes this; a source that includes <shlobj.h> itself
// must do so after foldertree.h.
#pragma once

#define FolderItem ShellScriptingFolderItem
#include <shlobj.h>
#undef FolderItem
