// The stand-in service's model kept in SQLite (Linux builds): every change
// the model makes is there after a restart on the same database, ids are
// never given out twice, and a database that is damaged, of a newer schema
// or another program's is refused and left byte for byte as it was. An empty
// file is a database of version 0 and is brought up to date.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "maintenancemodel.h"
#include "model.h"
#include "platform/platform.h"
#include "store/openstore.h"
#include "store/sqlite/schema.h"
#include "store/sqlite/sqlitestore.h"
#include "support/helper_program.h"
#include "utils/settings.h"

namespace {

namespace fsys = std::filesystem;
namespace fb = featureblocks;
using zvfmsd::TMaintenanceModel;
using zvfmsd::TServiceModel;

// Every text the model holds is written as UTF-8, so a whole model state compares as one
// std::string.
std::string Utf8(const std::u16string& aText) { return platform::Utf16ToUtf8(aText); }

// The directory is created first so the store can make its file there. Every TRun on the same
// directory opens the same database file, and the restart checks depend on that.
std::string DatabaseIn(const fsys::path& aDir) {
  fsys::create_directories(aDir);
  return (aDir / zvfmsd::kDatabaseName).string();
}

// One run of the service's model on the database in aDir.
struct TRun {
  // Members are built in the order they are declared, not in the order of this list. So fStore is
  // open before either Attach, and fModel exists before fMaintenance is given it. Each Attach
  // reports success as an empty string. When a run ends, the members are destroyed in reverse
  // order, so the store closes last; ending a TRun is the restart the tests rely on.
  explicit TRun(const fsys::path& aDir) : fStore(DatabaseIn(aDir)), fMaintenance(fModel) {
    EXPECT_EQ("", fModel.Attach(fStore));
    EXPECT_EQ("", fMaintenance.Attach(fStore));
  }
  zvfmsd::TSqliteStore fStore;
  TServiceModel fModel;
  TMaintenanceModel fMaintenance;
};

// Everything a client can see of the model, as one text.
std::string Dump(TRun& aRun) {
  // The text covers groups and their fonts, ungrouped fonts, notes, ratings, tags, libraries,
  // views, plug-ins, ignored fonts and the cycle. Two runs that give equal text therefore show the
  // same state to a client.
  std::ostringstream out;
  TServiceModel& model = aRun.fModel;
  for (const fb::TGroupInfo& group : model.Groups()) {
    out << "group " << group.fId << " in " << group.fParent << " \"" << Utf8(group.fName) << "\":";
    for (uint32_t font : group.fFonts) out << ' ' << font;
    out << '\n';
  }
  for (const fb::TFontInfo& font : model.GroupFonts(0, true)) out << "ungrouped " << font.fId << '\n';
  std::vector<fb::TFontInfo> all;
  // Going through the All view lists each font once with its note and rating, so a SetNote or
  // SetRating change shows up in the text.
  model.NamedView(u"All", all);
  for (const fb::TFontInfo& font : all) {
    out << "font " << font.fId << ' ' << Utf8(font.fFamily) << '/' << Utf8(font.fStyle) << " note \""
        << Utf8(model.Note(font.fId)) << "\" rating " << model.Rating(font.fId) << '\n';
  }
  for (const fb::TFontTags& tags : model.FontTags()) {
    // Only the first font of each tag entry is written. at() throws on an entry with no fonts,
    // which fails the test instead of reading past the vector.
    out << "tags of " << tags.fFonts.at(0) << ':';
    for (const std::u16string& tag : tags.fTags) out << ' ' << Utf8(tag);
    out << '\n';
  }
  for (const fb::TLibraryInfo& library : model.Libraries()) {
    out << "library " << library.fId << ' ' << Utf8(library.fName) << " at " << Utf8(library.fPath) << '\n';
  }
  for (const std::u16string& name : model.ViewNames(1)) {
    // A view whose source cannot be read is printed as "?", so it still gives a stable line to
    // compare.
    out << "view " << Utf8(name) << " = " << Utf8(model.ViewSource(name).value_or(u"?")) << '\n';
  }
  for (const auto& plugin : aRun.fMaintenance.Plugins()) {
    out << "plug-in " << plugin.fId << ' ' << Utf8(plugin.fName) << ' ' << Utf8(plugin.fVersion)
        << (plugin.fInstalled ? " installed" : "") << '\n';
  }
  for (const auto& font : aRun.fMaintenance.IgnoredFonts()) out << "ignored " << font.fId << '\n';
  // Rescan changes what CycleInfo reports, so this line is what shows a "cycle" change.
  out << "cycle " << aRun.fMaintenance.CycleInfo().fCycle << '\n';
  return out.str();
}

class KeptModel : public testing::Test {
 protected:
  // Each test gets a fresh, uniquely named directory, so no test opens a database another test
  // left behind.
  void SetUp() override {
    fDir = fsys::temp_directory_path() / testsupport::UniqueName("zvf-kept");
    fsys::create_directories(fDir);
  }
  void TearDown() override {
    // The error_code overload of remove_all does not throw, so a directory that cannot be removed
    // does not turn a pass into an error.
    std::error_code ignored;
    fsys::remove_all(fDir, ignored);
  }
  fsys::path fDir;
};

TEST_F(KeptModel, EveryChangeOutlivesARestart) {
  struct Case {
    const char* name;
    std::function<void(TRun&, const fsys::path&)> change;
  };
  // The ids used here must exist in the seed that a new database starts with. These are groups 1
  // and 2, fonts up to 6, libraries and plug-ins 1 and 2, ignored font 102 and the view "Serif
  // faces". If one is missing, that case's ASSERT fails.
  const std::vector<Case> cases = {
      {"add group", [](TRun& r, const fsys::path&) { int32_t id = 0; ASSERT_EQ("", r.fModel.AddGroup({0, 1, u"Añadido"}, id)); }},
      {"rename group", [](TRun& r, const fsys::path&) { ASSERT_EQ("", r.fModel.ModifyGroup({2, 0, u"Renamed"})); }},
      {"move group", [](TRun& r, const fsys::path&) { ASSERT_EQ("", r.fModel.MoveGroup(2, 0)); }},
      {"delete group", [](TRun& r, const fsys::path&) { ASSERT_EQ("", r.fModel.DeleteGroup(1)); }},
      {"fonts into a group", [](TRun& r, const fsys::path&) { ASSERT_EQ("", r.fModel.AddToGroup(2, {5, 3})); }},
      {"fonts out of a group", [](TRun& r, const fsys::path&) { ASSERT_EQ("", r.fModel.RemoveFromGroup(1, {2})); }},
      {"set tags", [](TRun& r, const fsys::path&) {
         ASSERT_EQ("", r.fModel.ChangeTags({{1, 4}, {u"warm", u"bookish"}}, TServiceModel::TTagChange::tcAdd));
       }},
      {"remove a tag", [](TRun& r, const fsys::path&) {
         // Setting a and b first means the removal acts on a known list; afterwards font 1 holds
         // only b.
         ASSERT_EQ("", r.fModel.ChangeTags({{1}, {u"a", u"b"}}, TServiceModel::TTagChange::tcSet));
         ASSERT_EQ("", r.fModel.ChangeTags({{1}, {u"a"}}, TServiceModel::TTagChange::tcRemove));
       }},
      {"note", [](TRun& r, const fsys::path&) { ASSERT_EQ("", r.fModel.SetNote({2, 6}, u"for \"headings\"")); }},
      {"rating", [](TRun& r, const fsys::path&) { ASSERT_EQ("", r.fModel.SetRating(3, -2)); }},
      {"add library", [](TRun& r, const fsys::path& aDir) {
         int32_t id = 0;
         // The case's own directory is used as the library path, so the path exists.
         ASSERT_EQ("", r.fModel.AddLibrary({0, u"Local", aDir.u16string()}, id));
       }},
      {"rename library", [](TRun& r, const fsys::path&) {
         ASSERT_EQ("", r.fModel.ModifyLibrary({2, u"Old things", u"/fonts/archive"}));
       }},
      {"remove library", [](TRun& r, const fsys::path&) { ASSERT_EQ("", r.fModel.RemoveLibrary(1)); }},
      {"library to group", [](TRun& r, const fsys::path&) { ASSERT_TRUE(r.fModel.ConvertLibraryToGroup(2)); }},
      {"compile view", [](TRun& r, const fsys::path&) { ASSERT_TRUE(r.fModel.CompileView(u"Sans", u"Sans")); }},
      {"rename view", [](TRun& r, const fsys::path&) { ASSERT_TRUE(r.fModel.RenameView(u"Serif faces", u"Serifs")); }},
      {"take an ignored font back", [](TRun& r, const fsys::path&) { ASSERT_EQ(1u, r.fMaintenance.UnIgnore({102})); }},
      {"install plug-in", [](TRun& r, const fsys::path&) {
         ASSERT_EQ("", r.fMaintenance.ChangePlugin(2, TMaintenanceModel::TPluginAction::paInstall));
       }},
      {"update plug-in", [](TRun& r, const fsys::path&) {
         ASSERT_EQ("", r.fMaintenance.ChangePlugin(1, TMaintenanceModel::TPluginAction::paUpdate));
       }},
      {"cycle", [](TRun& r, const fsys::path&) { ASSERT_EQ("", r.fMaintenance.Rescan()); }},
  };
  // The seed is read once, from a database no case has touched, and each new database is compared
  // against it.
  std::string seed;
  {
    TRun first(fDir / "seed");
    seed = Dump(first);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own database, so changes never add up across cases and each one is
    // checked on its own.
    const fsys::path dir = fDir / testsupport::UniqueName("case");
    std::string changed;
    {
      // The run that makes the change is closed at the end of this block, before the reopening run
      // starts. A second open while the first is still live would be refused as in use.
      TRun before(dir);
      ASSERT_EQ(seed, Dump(before)) << "a new database starts from the seed";
      c.change(before, dir);
      changed = Dump(before);
      ASSERT_NE(seed, changed) << "the change shows";
    }
    TRun after(dir);
    EXPECT_EQ(changed, Dump(after));
  }
}

// In the first run the group is deleted and the library removed. After the restart, the next ids
// must be exactly one higher. For example, if the deleted group had id 3, the next group gets 4,
// not 3 again. So the counter is kept in the database rather than taken from the rows that are
// left.
TEST_F(KeptModel, IdsAreNotGivenOutTwiceAcrossRestarts) {
  int32_t group = 0, library = 0;
  {
    TRun run(fDir);
    ASSERT_EQ("", run.fModel.AddGroup({0, 0, u"Short-lived"}, group));
    ASSERT_EQ("", run.fModel.DeleteGroup(group));
    ASSERT_EQ("", run.fModel.AddLibrary({0, u"Short-lived", fDir.u16string()}, library));
    ASSERT_EQ("", run.fModel.RemoveLibrary(library));
  }
  TRun run(fDir);
  int32_t nextGroup = 0, nextLibrary = 0;
  ASSERT_EQ("", run.fModel.AddGroup({0, 0, u"Next"}, nextGroup));
  ASSERT_EQ("", run.fModel.AddLibrary({0, u"Next", fDir.u16string()}, nextLibrary));
  EXPECT_EQ(group + 1, nextGroup);
  EXPECT_EQ(library + 1, nextLibrary);
}

// FlushChanges does nothing, so the settings stay in memory and only reach the store through
// Serialize.
class TTestSettings final : public TCustomSettings {
 public:
  void FlushChanges() override {}
};

TEST_F(KeptModel, SettingsDocumentOutlivesARestart) {
  TTestSettings settings;
  settings.WriteString(u"View", u"Columns", u"9");
  settings.WriteString(u"Preview", u"Text", u"Ünïcode \"quoted\"");
  const RawByteString document = settings.Serialize();
  {
    zvfmsd::TSqliteStore store(DatabaseIn(fDir));
    // A new database holds no settings document at all (an empty optional), not an empty one.
    EXPECT_FALSE(store.Kept().fSettings.has_value());
    // KeepInStore runs the lambda and returns an empty string when it is kept. The check after the
    // reopen shows that the kept bytes survive closing the store.
    ASSERT_EQ("", zvfmsd::KeepInStore(store, [&] { store.PutSettings(document); }));
  }
  zvfmsd::TSqliteStore store(DatabaseIn(fDir));
  ASSERT_TRUE(store.Kept().fSettings.has_value());
  EXPECT_TRUE(document == *store.Kept().fSettings);
}

TEST_F(KeptModel, ASettingsDocumentThatDoesNotReadIsDamage) {
  {
    zvfmsd::TSqliteStore store(DatabaseIn(fDir));
    // The explicit length of 14 makes the two leading control bytes part of the document. The
    // store keeps these bytes as given; the failure only shows when OpenModelStore reads them.
    ASSERT_EQ("", zvfmsd::KeepInStore(store, [&] { store.PutSettings(RawByteString("\x01\x02 no settings", 14)); }));
  }
  const zvfmsd::TStoreOpening opened = zvfmsd::OpenModelStore(fDir.string(), false);
  EXPECT_EQ(zvfmsd::kExitStateDamaged, opened.fExitCode) << opened.fError;
  EXPECT_NE(std::string::npos, opened.fError.find("settings")) << opened.fError;
}

// ---------------------------------------------------------------------------
// Files the store must refuse, and leave as they were.

std::string ReadAll(const fsys::path& aPath) {
  // The file is read in binary mode, so the comparison is byte for byte. A file that cannot be
  // opened reads as empty.
  std::ifstream in(aPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs aSql on a database at aPath made by SQLite itself, not by the store.
void MakeDatabase(const fsys::path& aPath, const char* aSql) {
  // SQLite is called directly here, so the file can have a shape the store itself never writes.
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(aPath.string().c_str(), &db));
  char* error = nullptr;
  // sqlite3_exec runs every statement in aSql in turn. Its error text belongs to SQLite and is
  // released with sqlite3_free, which accepts null.
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, aSql, nullptr, nullptr, &error)) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// For each case the file is made and its time set back an hour, and its bytes are saved. Opening
// it must then give no store, the expected exit code and an error that names both the problem and
// the file. The bytes and the time must be unchanged afterwards.
TEST_F(KeptModel, UnusableDatabasesAreRefusedAndLeftAsTheyWere) {
  struct Case {
    const char* name;
    std::function<void(const fsys::path&)> make;
    int exitCode;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"not a database",
       [](const fsys::path& aPath) { std::ofstream(aPath, std::ios::binary) << std::string(4096, 'Z'); },
       zvfmsd::kExitStateDamaged, "damaged"},
      {"cut short",
       [](const fsys::path& aPath) {
         { zvfmsd::TSqliteStore made(aPath.string()); }
         // A database the store made itself, cut to its first 1500 bytes.
         fsys::resize_file(aPath, 1500);
       },
       zvfmsd::kExitStateDamaged, "damaged"},
      {"newer schema", [](const fsys::path& aPath) { MakeDatabase(aPath, "CREATE TABLE t(x); PRAGMA user_version = 7;"); },
       zvfmsd::kExitStateNewer, "schema version 7"},
      {"another program's", [](const fsys::path& aPath) { MakeDatabase(aPath, "CREATE TABLE groups(x);"); },
       zvfmsd::kExitStateDamaged, "not zvfmsd's"},
      {"a group below itself",
       [](const fsys::path& aPath) {
         { zvfmsd::TSqliteStore made(aPath.string()); }
         // Groups 7 and 8 each name the other as parent, a loop with no root.
         MakeDatabase(aPath, "INSERT INTO groups VALUES(7, 8, 'a'); INSERT INTO groups VALUES(8, 7, 'b');"
                             "INSERT INTO meta VALUES('fonts_stored', 1);");
       },
       zvfmsd::kExitStateDamaged, "below itself"},
      {"a name that is no text",
       [](const fsys::path& aPath) {
         { zvfmsd::TSqliteStore made(aPath.string()); }
         // The name is stored as a blob, not as text.
         MakeDatabase(aPath, "INSERT INTO groups VALUES(7, 0, x'00ff'); INSERT INTO meta VALUES('fonts_stored', 1);");
       },
       zvfmsd::kExitStateDamaged, "not a text"},
      {"a table missing",
       [](const fsys::path& aPath) {
         { zvfmsd::TSqliteStore made(aPath.string()); }
         MakeDatabase(aPath, "DROP TABLE tags; INSERT INTO meta VALUES('fonts_stored', 1);");
       },
       zvfmsd::kExitStateDamaged, "no such table"},
      {"an id out of range",
       [](const fsys::path& aPath) {
         { zvfmsd::TSqliteStore made(aPath.string()); }
         // 4294967296 is 2^32, one more than the largest 32-bit unsigned value, so this id does
         // not fit a 32-bit id.
         MakeDatabase(aPath, "INSERT INTO notes VALUES(4294967296, 'x'); INSERT INTO meta VALUES('fonts_stored', 1);");
       },
       zvfmsd::kExitStateDamaged, "out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fsys::path dir = fDir / testsupport::UniqueName("state");
    fsys::create_directories(dir);
    const fsys::path file = dir / zvfmsd::kDatabaseName;
    c.make(file);
    // An older time than any write of ours could leave.
    const auto stamp = fsys::last_write_time(file) - std::chrono::hours(1);
    // Any write by the store would move the time to now, an hour later than this stamp. The final
    // check therefore catches a write even on file systems with a coarse time resolution.
    fsys::last_write_time(file, stamp);
    const std::string bytes = ReadAll(file);

    const zvfmsd::TStoreOpening opened = zvfmsd::OpenModelStore(dir.string(), false);
    EXPECT_EQ(nullptr, opened.fStore);
    EXPECT_EQ(c.exitCode, opened.fExitCode);
    EXPECT_NE(std::string::npos, opened.fError.find(c.says)) << opened.fError;
    EXPECT_NE(std::string::npos, opened.fError.find(file.string())) << "names the file: " << opened.fError;
    EXPECT_TRUE(bytes == ReadAll(file)) << "the file's bytes changed";
    EXPECT_TRUE(stamp == fsys::last_write_time(file)) << "the file was written";
  }
}

// A zero-byte file is opened as a database of version 0 and migrated. A raw SQLite connection then
// confirms the version reached kSchemaVersion, and a second run sees the same state.
TEST_F(KeptModel, AnEmptyFileIsBroughtUpToDate) {
  const fsys::path file = fDir / zvfmsd::kDatabaseName;
  std::ofstream(file, std::ios::binary).close();
  std::string dump;
  {
    TRun run(fDir);
    int32_t id = 0;
    ASSERT_EQ("", run.fModel.AddGroup({0, 0, u"Kept"}, id));
    dump = Dump(run);
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(file.string().c_str(), &db));
  EXPECT_EQ(zvfmsd::kSchemaVersion, zvfmsd::SchemaVersion(db));
  sqlite3_close(db);
  TRun again(fDir);
  EXPECT_EQ(dump, Dump(again));
}

TEST_F(KeptModel, AStepThatFailsLeavesTheVersionBefore) {
  // A table the first step makes exists already (with user_version 0 the
  // store itself refuses such a file; the step's own rollback is what is
  // checked here).
  const fsys::path file = fDir / "step.db";
  MakeDatabase(file, "CREATE TABLE views(x);");
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(file.string().c_str(), &db));
  // The first migration step fails because the views table already exists, and MigrateSchema
  // reports this by throwing EStoreError.
  EXPECT_THROW(zvfmsd::MigrateSchema(db), zvfmsd::EStoreError);
  EXPECT_EQ(0, zvfmsd::SchemaVersion(db));
  sqlite3_stmt* statement = nullptr;
  // The prepare fails only if the meta table does not exist, which shows the step's own tables
  // were rolled back too.
  EXPECT_NE(SQLITE_OK, sqlite3_prepare_v2(db, "SELECT * FROM meta", -1, &statement, nullptr)) << "the step's tables went";
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

// The first store stays open for the whole test, so the second open meets the file's SQLite lock.
TEST_F(KeptModel, ASecondProcessOnTheSameStateIsRefused) {
  zvfmsd::TStoreOpening first = zvfmsd::OpenModelStore(fDir.string(), false);
  ASSERT_NE(nullptr, first.fStore) << first.fError;
  // A second connection stands for a second zvfmsd: SQLite's locks are the
  // file's, whoever holds them.
  const zvfmsd::TStoreOpening second = zvfmsd::OpenModelStore(fDir.string(), false);
  EXPECT_EQ(nullptr, second.fStore);
  EXPECT_EQ(zvfmsd::kExitStateUnusable, second.fExitCode);
  EXPECT_NE(std::string::npos, second.fError.find("in use")) << second.fError;
}

}  // namespace

#endif  // !_WIN32
