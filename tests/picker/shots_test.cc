// Pictures of the picker for the documentation; run by hand with
// --gtest_also_run_disabled_tests --gtest_filter=*Shot* while the screen is
// captured (QRN_SHOT_MS gives the time each picker stays up).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/picker/pickhelp.h"
#include "tests/support/guitest.h"
#include "tests/support/testutil.h"

namespace {

int ShotMs() {
  const char* ms = std::getenv("QRN_SHOT_MS");
  return ms ? std::atoi(ms) : 3000;
}

// A folder near the root, so that the folder tree shows it whole.
std::string ShotFolder() {
  CreateDirectoryA("C:\\Databases", nullptr);
  const std::string folder =
      MakeFiles("C:\\Databases\\", {"accounts.db", "customers.db", "invoices.db", "orders.db",
                                    "products.db", "readme.txt", "notes.txt", "setup.log",
                                    "suppliers.db", "stock.db", "archive2024.db"});
  MakeSubFolder(folder, "backup");
  MakeSubFolder(folder, "exports");
  return folder;
}

void Hold() {
  RunSoon(ShotMs(), [] { PressButton(1); });
}

TEST(Shot, DISABLED_Full) {
  ClearSettings();
  const std::string folder = ShotFolder();
  OwnerWindow owner(40, 40, 760, 520);
  PickRequest r = FullRequest(folder + "*.db");
  r.title = "Open a database";
  r.filters = "Databases|*.db|Texts and logs|*.txt;*.log|All files|*.*";
  r.buttons = "Cancel|Open|Rebuild|Re-index";
  r.listLabel = "Databases";
  r.filterLabel = "Show";
  r.nameLabel = "Database name";
  RunPicker(r, {[] { SelectItems({3}); }, [] { Hold(); }}, "orders");
}

TEST(Shot, DISABLED_Compact) {
  ClearSettings();
  const std::string folder = ShotFolder();
  OwnerWindow owner(40, 40, 760, 520);
  PickRequest r = CompactRequest(folder + "*.db");
  r.title = "#Choose members";
  r.filters = "Databases|*.db|All files|*.*";
  r.buttons = "Cancel|Choose";
  r.listLabel = "Members";
  r.filterLabel = "Show";
  VTPICKMULTI(1);
  RunPicker(r, {[] { SelectItems({1, 2, 4}); }, [] { Hold(); }});
}

}  // namespace
