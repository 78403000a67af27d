/*
 * Reads everything a SQLite store kept into a TKeptModel, inside one transaction so every part
 * comes from the same state of the file. Integer columns are read through TStatement::Int with
 * explicit bounds, and rules that span rows are checked: each group font names an existing group,
 * each parent chain reaches 0 without a cycle, and the settings document parses. A breach raises
 * ESqliteError with SQLITE_CORRUPT. The font and maintenance parts are read only when their meta
 * flag is 1, and a plain SQLITE_ERROR during the read is raised again as SQLITE_CORRUPT.
 */
#include "keptmodelreader.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "sqlitedb.h"
#include "utils/settings.h"

namespace zvfmsd {

namespace {

// One below INT32_MAX, so the largest id plus 1 still fits in int32_t when the next ids are worked
// out.
constexpr int64_t kMaxId = INT32_MAX - 1;  // an id the models can still count past
constexpr int64_t kMaxFontId = UINT32_MAX;

// Rule breaches found here carry SQLITE_CORRUPT, the code ReadKeptModel also gives a missing table
// or column.
void Refuse(const std::string& aWhy) { throw ESqliteError(aWhy, SQLITE_CORRUPT); }

// A missing key gives aDefault; a present value is bounded to 0..aMax. The ASCII key is widened
// char by char to UTF-16 for binding.
int64_t Meta(sqlite3* aDb, const char* aKey, int64_t aDefault, int64_t aMax) {
  TStatement meta(aDb, "SELECT value FROM meta WHERE key = ?1");
  meta.Bind(1, std::u16string(aKey, aKey + std::char_traits<char>::length(aKey)));
  return meta.Step() ? meta.Int(0, 0, aMax) : aDefault;
}

void ReadGroups(sqlite3* aDb, TKeptFontModel& aFonts) {
  TStatement groups(aDb, "SELECT id, parent, name FROM groups");
  while (groups.Step()) {
    featureblocks::TGroupInfo group;
    group.fId = static_cast<int32_t>(groups.Int(0, 1, kMaxId));
    group.fParent = static_cast<int32_t>(groups.Int(1, 0, kMaxId));
    group.fName = groups.Text(2);
    aFonts.fGroups[group.fId] = std::move(group);
  }
  // Groups are read first so each font row can be checked against them; the ORDER BY appends each
  // group's fonts in their kept position order.
  TStatement fonts(aDb, "SELECT group_id, font_id FROM group_fonts ORDER BY group_id, position");
  while (fonts.Step()) {
    const auto group = aFonts.fGroups.find(static_cast<int32_t>(fonts.Int(0, 1, kMaxId)));
    if (group == aFonts.fGroups.end()) Refuse("a group's font names no group");
    group->second.fFonts.push_back(static_cast<uint32_t>(fonts.Int(1, 0, kMaxFontId)));
  }
  // The tree: every parent exists, and walking up ends within as many steps
  // as there are groups.
  for (const auto& [id, group] : aFonts.fGroups) {
    // Walks from each group toward the root (parent 0). In the cycle 1→2→1 with two groups, steps
    // reaches 3, passes the group count and is refused; a parent with no group is refused when
    // first met.
    int32_t at = group.fParent;
    for (size_t steps = 0; at != 0; ++steps) {
      const auto parent = aFonts.fGroups.find(at);
      if (parent == aFonts.fGroups.end()) Refuse("group " + std::to_string(id) + " has a parent that does not exist");
      if (steps > aFonts.fGroups.size()) Refuse("group " + std::to_string(id) + " lies below itself");
      at = parent->second.fParent;
    }
  }
}

// Several tags rows for one font are collected into that font's set.
void ReadUserData(sqlite3* aDb, TKeptFontModel& aFonts) {
  TStatement notes(aDb, "SELECT font_id, note FROM notes");
  while (notes.Step()) aFonts.fNotes[static_cast<uint32_t>(notes.Int(0, 0, kMaxFontId))] = notes.Text(1);
  TStatement ratings(aDb, "SELECT font_id, rating FROM ratings");
  while (ratings.Step()) {
    aFonts.fRatings[static_cast<uint32_t>(ratings.Int(0, 0, kMaxFontId))] =
        static_cast<int32_t>(ratings.Int(1, INT32_MIN, INT32_MAX));
  }
  TStatement tags(aDb, "SELECT font_id, tag FROM tags");
  while (tags.Step()) aFonts.fTags[static_cast<uint32_t>(tags.Int(0, 0, kMaxFontId))].insert(tags.Text(1));
}

void ReadLibrariesAndViews(sqlite3* aDb, TKeptFontModel& aFonts) {
  TStatement libraries(aDb, "SELECT id, name, path FROM libraries");
  while (libraries.Step()) {
    const int32_t id = static_cast<int32_t>(libraries.Int(0, 1, kMaxId));
    aFonts.fLibraries[id] = {id, libraries.Text(1), libraries.Text(2)};
  }
  TStatement views(aDb, "SELECT name, source FROM views");
  while (views.Step()) aFonts.fViews[views.Text(0)] = views.Text(1);
  TStatement fonts(aDb, "SELECT id, family, style, library FROM taken_back_fonts ORDER BY id");
  while (fonts.Step()) {
    aFonts.fTakenBack.push_back({static_cast<uint32_t>(fonts.Int(0, 0, kMaxFontId)), fonts.Text(1), fonts.Text(2),
                                 static_cast<int32_t>(fonts.Int(3, 0, kMaxId))});
  }
}

TKeptFontModel ReadFontModel(sqlite3* aDb) {
  TKeptFontModel fonts;
  ReadGroups(aDb, fonts);
  ReadUserData(aDb, fonts);
  ReadLibrariesAndViews(aDb, fonts);
  // Past every id in use: an id is never given out twice.
  const int32_t groupsEnd = fonts.fGroups.empty() ? 1 : fonts.fGroups.rbegin()->first + 1;
  const int32_t librariesEnd = fonts.fLibraries.empty() ? 1 : fonts.fLibraries.rbegin()->first + 1;
  fonts.fNextGroupId = std::max(groupsEnd, static_cast<int32_t>(Meta(aDb, "next_group_id", 1, kMaxId)));
  fonts.fNextLibraryId = std::max(librariesEnd, static_cast<int32_t>(Meta(aDb, "next_library_id", 1, kMaxId)));
  return fonts;
}

TKeptMaintenance ReadMaintenance(sqlite3* aDb) {
  TKeptMaintenance maintenance;
  TStatement plugins(aDb, "SELECT id, name, major, minor, installed FROM plugins ORDER BY id");
  while (plugins.Step()) {
    // The installed column must be 0 or 1 and becomes a bool.
    maintenance.fPlugins.push_back({static_cast<int32_t>(plugins.Int(0, 0, kMaxId)), plugins.Text(1),
                                    static_cast<uint32_t>(plugins.Int(2, 0, UINT32_MAX)),
                                    static_cast<uint32_t>(plugins.Int(3, 0, UINT32_MAX - 1)), plugins.Int(4, 0, 1) != 0});
  }
  TStatement ignored(aDb, "SELECT id, family, style, reason FROM ignored_fonts ORDER BY id");
  while (ignored.Step()) {
    maintenance.fIgnored.push_back(
        {static_cast<uint32_t>(ignored.Int(0, 0, kMaxFontId)), ignored.Text(1), ignored.Text(2), ignored.Text(3)});
  }
  maintenance.fScans = static_cast<uint32_t>(Meta(aDb, "scans", 0, UINT32_MAX - 1));
  return maintenance;
}

// The settings node reads the document whole at its start: one that does not
// parse is damage found now, not a service that cannot start later.
class TCheckedSettings final : public TCustomSettings {
 public:
  // Nothing is ever changed on this store, so a flush has nothing to write.
  void FlushChanges() override {}
};

}  // namespace

TKeptModel ReadKeptModel(sqlite3* aDb) {
  TKeptModel kept;
  // A single read transaction, so every SELECT below sees the same state of the file.
  ExecSql(aDb, "BEGIN");
  try {
    if (Meta(aDb, "fonts_stored", 0, 1) != 0) kept.fFonts = ReadFontModel(aDb);
    if (Meta(aDb, "maintenance_stored", 0, 1) != 0) kept.fMaintenance = ReadMaintenance(aDb);
    TStatement settings(aDb, "SELECT document FROM settings WHERE id = 1");
    if (settings.Step()) {
      kept.fSettings = settings.Blob(0);
      // Parsed only as a check: the raw bytes stay in fSettings, and the parsed copy is discarded.
      TCheckedSettings check;
      try {
        check.Deserialize(*kept.fSettings);
      } catch (const EReadException& e) {
        Refuse(std::string("the settings document does not read: ") + e.Message());
      }
    }
    ExecSql(aDb, "COMMIT");
  } catch (const ESqliteError& e) {
    // ROLLBACK's own result is ignored, because the transaction is being abandoned and the first
    // error is the one raised.
    sqlite3_exec(aDb, "ROLLBACK", nullptr, nullptr, nullptr);
    // A table or column of our own schema that is not there: the file is not
    // as a zvfmsd of this version wrote it.
    if (e.Code() == SQLITE_ERROR) throw ESqliteError(e.what(), SQLITE_CORRUPT);
    throw;
  }
  return kept;
}

}  // namespace zvfmsd
