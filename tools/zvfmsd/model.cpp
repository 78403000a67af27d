/*
 * Keeps the font catalogue, groups, views, notes, ratings, tags and libraries behind one lock,
 * mirrors lasting changes into a TModelStore, and publishes changes on fChanges. Most mutators
 * follow one order. They take a TChangeBatch, then fLock, check the request and build the new
 * record as a copy. They write it through KeepInStore and, only on an empty refusal, change memory
 * and add notices, which go out once the later-declared guard is released. Catalogue fonts are not
 * written to the store; only fonts added through AddFont are kept, and Attach adds them back to
 * the seed catalogue.
 */
#include "model.h"

#include <algorithm>
#include <mutex>

#include "platform/filesystem.h"
#include "store/memorystore.h"
#include "platform/platform.h"
#include "zvfmsapi/nodes/maintenanceblocks.h"
#include "zvfmsapi/nodes/nodeprotocols.h"

namespace zvfmsd {

using featureblocks::TFontInfo;
using featureblocks::TGroupInfo;
using TNotifier = TChangeNotifierProtocol;
using TGroupChange = maintenanceblocks::TGroupChange;

namespace {
// The casts keep the bit pattern, so a negative id travels as its two's-complement value: -1
// becomes 4294967295.
uint32_t GroupValue(int32_t aGroupId) { return static_cast<uint32_t>(aGroupId); }
uint32_t ChangeValue(TGroupChange aChange) { return static_cast<uint32_t>(aChange); }

// Builds texts such as "no group 7" or "no parent group 7".
TRefusal NoGroup(int32_t aGroupId, const char* aWhat = "group") {
  return std::string("no ") + aWhat + " " + std::to_string(aGroupId);
}
TRefusal NoLibrary(int32_t aId) { return "no library " + std::to_string(aId); }

// The store of a model not attached to one: keeps nothing.
TMemoryStore& UnattachedStore() {
  static TMemoryStore sStore;
  return sStore;
}

// A library is a folder of this machine that the service can list.
TRefusal MissingFolder(const std::u16string& aPath) {
  // Built first only for the messages below; an empty path is refused before the file system is
  // asked.
  const std::string shown = "\"" + platform::Utf16ToUtf8(aPath) + "\"";
  if (aPath.empty()) return "a library needs a folder";
  if (!platform::FileExists(aPath)) return "folder " + shown + " does not exist";
  // The callback returns false at each entry, so nothing is collected; only the returned error
  // code matters, and nonzero means the folder cannot be listed.
  const uint32_t error = platform::DirectoryList(aPath, [](const platform::DirectoryEntry&) { return false; });
  if (error != 0) return shown + " is not a folder the service can list: " + platform::ErrorText(error);
  return {};
}
}  // namespace

TServiceModel::TServiceModel() : fStore(&UnattachedStore()) {
  struct Seed {
    const char16_t* family;
    const char16_t* style;
    bool active;
    bool resError;
    int32_t library;
  };
  // Ids 1 to 6 follow this order: fonts 1 to 4 are in library 1, fonts 5 and 6 in library 2, and
  // only font 6 has a resource error.
  const Seed seeds[] = {
      {u"Aldine Serif", u"Regular", true, false, 1},  {u"Aldine Serif", u"Italic", true, false, 1},
      {u"Brisk Sans", u"Regular", true, false, 1},    {u"Brisk Sans", u"Bold", false, false, 1},
      {u"Courier Mono", u"Regular", false, false, 2}, {u"Dingbat Ornaments", u"Regular", false, true, 2},
  };
  uint32_t id = 1;
  for (const Seed& seed : seeds) {
    fFonts.push_back({{id++, seed.family, seed.style, seed.active}, seed.resError, seed.library, std::string()});
  }
  fLibraries[1] = {1, u"Main", u"/fonts/main"};
  fLibraries[2] = {2, u"Archive", u"/fonts/archive"};
  // The next ids continue after the seeded libraries and groups.
  fNextLibraryId = 3;
  // Group 2 is a child of group 1 and holds fonts 1 and 2, which are also in its parent's 1, 2 and
  // 3.
  fGroups[1] = {1, 0, u"Text faces", {1, 2, 3}};
  fGroups[2] = {2, 1, u"Serif", {1, 2}};
  fNextGroupId = 3;
  // A user view maps a name to text that NamedView looks for inside family names.
  fViews[u"Serif faces"] = u"Serif";
}

TRefusal TServiceModel::Attach(TModelStore& aStore) {
  std::lock_guard<TCriticalSection> guard(fLock);
  fStore = &aStore;
  const std::optional<TKeptFontModel>& kept = aStore.Kept().fFonts;
  // Nothing kept: the seed goes into the store, and any refusal is returned with the seed still in
  // memory.
  if (!kept) return StoreSeed();
  // Kept state replaces the seed's groups, user data, libraries and views; the six seed fonts
  // stay, since fonts are not kept.
  fGroups = kept->fGroups;
  fNextGroupId = kept->fNextGroupId;
  fNotes = kept->fNotes;
  fRatings = kept->fRatings;
  fTags = kept->fTags;
  fLibraries = kept->fLibraries;
  fNextLibraryId = kept->fNextLibraryId;
  fViews = kept->fViews;
  fTakenBack = kept->fTakenBack;
  // Fonts added through AddFont come back active, with no resource error and no file; HasFont
  // skips a kept id that is already in the catalogue, so none is doubled.
  for (const TKeptFont& font : fTakenBack) {
    if (!HasFont(font.fId)) fFonts.push_back({{font.fId, font.fFamily, font.fStyle, true}, false, font.fLibrary, std::string()});
  }
  return {};
}

TRefusal TServiceModel::StoreSeed() {
  return KeepInStore(*fStore, [&] {
    for (const auto& group : fGroups) fStore->PutGroup(group.second);
    for (const auto& library : fLibraries) fStore->PutLibrary(library.second);
    for (const auto& [name, source] : fViews) fStore->PutView(name, source);
    for (const auto& [font, note] : fNotes) fStore->PutNote(font, note);
    for (const auto& [font, rating] : fRatings) fStore->PutRating(font, rating);
    for (const auto& [font, tags] : fTags) fStore->PutTags(font, tags);
    fStore->PutNextIds(fNextGroupId, fNextLibraryId);
    // Comes after every put, so the store is marked only once all the seed has been written.
    fStore->MarkFontsStored();
  });
}

// Reads fFonts without locking, so callers must already hold fLock.
bool TServiceModel::HasFont(uint32_t aId) const {
  return std::any_of(fFonts.begin(), fFonts.end(), [aId](const TFont& aFont) { return aFont.fInfo.fId == aId; });
}

// Takes a plain function pointer, so only captureless lambdas fit. The lock is taken here, so
// callers must not hold it.
std::vector<TFontInfo> TServiceModel::FontsWhere(bool (*aKeep)(const TFont&)) {
  std::lock_guard<TCriticalSection> guard(fLock);
  std::vector<TFontInfo> fonts;
  for (const TFont& font : fFonts) {
    if (aKeep(font)) fonts.push_back(font.fInfo);
  }
  return fonts;
}

std::vector<TFontInfo> TServiceModel::ActiveFonts() {
  return FontsWhere([](const TFont& aFont) { return aFont.fInfo.fActive; });
}

std::vector<TFontInfo> TServiceModel::ResErrorFonts() {
  return FontsWhere([](const TFont& aFont) { return aFont.fResError; });
}

// Callers hold fLock. An unknown id adds nothing. With aRecursive, every group whose parent is
// aGroupId adds its fonts too, depth first, and the set drops duplicates; MoveGroup refuses the
// parent cycles that would make this recurse without end.
void TServiceModel::CollectGroup(int32_t aGroupId, bool aRecursive, std::set<uint32_t>& aFonts) {
  const auto found = fGroups.find(aGroupId);
  if (found == fGroups.end()) return;
  aFonts.insert(found->second.fFonts.begin(), found->second.fFonts.end());
  if (!aRecursive) return;
  for (const auto& [id, group] : fGroups) {
    if (group.fParent == aGroupId) CollectGroup(id, true, aFonts);
  }
}

// The result keeps catalogue order and leaves out ids no longer in the catalogue; with seed data,
// group 1 taken recursively gives fonts 1, 2 and 3.
std::vector<TFontInfo> TServiceModel::GroupFonts(int32_t aGroupId, bool aRecursive) {
  std::lock_guard<TCriticalSection> guard(fLock);
  std::set<uint32_t> ids;
  CollectGroup(aGroupId, aRecursive, ids);
  std::vector<TFontInfo> fonts;
  for (const TFont& font : fFonts) {
    if (ids.count(font.fInfo.fId) != 0) fonts.push_back(font.fInfo);
  }
  return fonts;
}

bool TServiceModel::NamedView(const std::u16string& aName, std::vector<TFontInfo>& aFonts) {
  // The built-in names go through FontsWhere, which locks on its own, so they are answered before
  // the guard here.
  if (aName == u"Active") {
    aFonts = ActiveFonts();
    return true;
  }
  if (aName == u"All") {
    aFonts = FontsWhere([](const TFont&) { return true; });
    return true;
  }
  std::lock_guard<TCriticalSection> guard(fLock);
  const auto found = fViews.find(aName);
  if (found == fViews.end()) return false;
  aFonts.clear();
  for (const TFont& font : fFonts) {
    // A plain, case-sensitive substring test on the family: the seed view with text "Serif" picks
    // both Aldine Serif fonts.
    if (font.fInfo.fFamily.find(found->second) != std::u16string::npos) aFonts.push_back(font.fInfo);
  }
  return true;
}

bool TServiceModel::CompileView(const std::u16string& aName, const std::u16string& aSource) {
  std::lock_guard<TCriticalSection> guard(fLock);
  // A view of the same name is overwritten; false means the store refused, and memory is
  // unchanged.
  if (!KeepInStore(*fStore, [&] { fStore->PutView(aName, aSource); }).empty()) return false;
  fViews[aName] = aSource;
  return true;
}

bool TServiceModel::DeleteView(const std::u16string& aName) {
  std::lock_guard<TCriticalSection> guard(fLock);
  if (fViews.count(aName) == 0) return false;
  if (!KeepInStore(*fStore, [&] { fStore->DeleteView(aName); }).empty()) return false;
  return fViews.erase(aName) != 0;
}

bool TServiceModel::RenameView(const std::u16string& aOld, const std::u16string& aNew) {
  std::lock_guard<TCriticalSection> guard(fLock);
  const auto found = fViews.find(aOld);
  // Renaming a view to its own name is refused as well, since the new name is then taken.
  if (found == fViews.end() || fViews.count(aNew) != 0) return false;
  // The store drops the old name and then writes the new one; memory follows only if both were
  // accepted.
  const bool kept = KeepInStore(*fStore, [&] {
                      fStore->DeleteView(aOld);
                      fStore->PutView(aNew, found->second);
                    }).empty();
  if (!kept) return false;
  // The source is copied out before erase, which invalidates found.
  std::u16string source = found->second;
  fViews.erase(found);
  fViews[aNew] = std::move(source);
  return true;
}

std::vector<std::u16string> TServiceModel::ViewNames(uint8_t aSection) {
  // Section 0: the built-in views; any other: the user's own.
  if (aSection == 0) return {u"Active", u"All"};
  std::lock_guard<TCriticalSection> guard(fLock);
  std::vector<std::u16string> names;
  for (const auto& view : fViews) names.push_back(view.first);
  return names;
}

std::optional<std::u16string> TServiceModel::ViewSource(const std::u16string& aName) {
  std::lock_guard<TCriticalSection> guard(fLock);
  const auto found = fViews.find(aName);
  if (found == fViews.end()) return std::nullopt;
  return found->second;
}

// ---------------------------------------------------------------------------
TRefusal TServiceModel::AddGroup(const featureblocks::TGroupDescription& aGroup, int32_t& aId) {
  TChangeBatch changes(fChanges);  // published once fLock is released
  std::lock_guard<TCriticalSection> guard(fLock);
  // Parent 0 means top level; any other parent must exist.
  if (aGroup.fParent != 0 && fGroups.count(aGroup.fParent) == 0) return NoGroup(aGroup.fParent, "parent group");
  const TGroupInfo group{fNextGroupId, aGroup.fParent, aGroup.fName, {}};
  // The group and the advanced counter are written together, so after a restart the same id is not
  // handed out again.
  TRefusal refused = KeepInStore(*fStore, [&] {
    fStore->PutGroup(group);
    fStore->PutNextIds(fNextGroupId + 1, fNextLibraryId);
  });
  if (!refused.empty()) return refused;
  // The id is taken only after the commit: with fNextGroupId at 3, the group gets 3 and the
  // counter becomes 4.
  aId = fNextGroupId++;
  fGroups[aId] = group;
  changes.Add(TNotifier::kGroupCode, GroupValue(aId), ChangeValue(TGroupChange::gcAdded));
  return {};
}

TRefusal TServiceModel::ModifyGroup(const featureblocks::TGroupDescription& aGroup) {
  TChangeBatch changes(fChanges);  // published once fLock is released
  std::lock_guard<TCriticalSection> guard(fLock);
  const auto found = fGroups.find(aGroup.fId);
  if (found == fGroups.end()) return NoGroup(aGroup.fId);
  // Only the name changes; parent and fonts come from the existing group.
  TGroupInfo renamed = found->second;
  renamed.fName = aGroup.fName;
  TRefusal refused = KeepInStore(*fStore, [&] { fStore->PutGroup(renamed); });
  if (!refused.empty()) return refused;
  found->second = std::move(renamed);
  changes.Add(TNotifier::kGroupCode, GroupValue(aGroup.fId), ChangeValue(TGroupChange::gcChanged));
  return {};
}

TRefusal TServiceModel::DeleteGroup(int32_t aGroupId) {
  TChangeBatch changes(fChanges);  // published once fLock is released
  std::lock_guard<TCriticalSection> guard(fLock);
  const auto found = fGroups.find(aGroupId);
  if (found == fGroups.end()) return NoGroup(aGroupId);
  // Subgroups move up to the deleted group's parent.
  const int32_t parent = found->second.fParent;
  // Each child is rewritten with the deleted group's parent before the group itself is deleted:
  // deleting seed group 1 makes group 2 top level. The deleted group's fonts go with it.
  TRefusal refused = KeepInStore(*fStore, [&] {
    for (const auto& [id, group] : fGroups) {
      if (group.fParent != aGroupId) continue;
      TGroupInfo movedUp = group;
      movedUp.fParent = parent;
      fStore->PutGroup(movedUp);
    }
    fStore->DeleteGroup(aGroupId);
  });
  if (!refused.empty()) return refused;
  for (auto& [id, group] : fGroups) {
    if (group.fParent == aGroupId) group.fParent = parent;
  }
  fGroups.erase(found);
  changes.Add(TNotifier::kGroupCode, GroupValue(aGroupId), ChangeValue(TGroupChange::gcDeleted));
  return {};
}

// Walks parent links from aGroupId up to 0 and is true when aAncestor is met, aGroupId itself
// included. A missing group ends the walk with false. Callers hold fLock.
bool TServiceModel::IsBelow(int32_t aGroupId, int32_t aAncestor) {
  for (int32_t id = aGroupId; id != 0;) {
    if (id == aAncestor) return true;
    const auto found = fGroups.find(id);
    if (found == fGroups.end()) return false;
    id = found->second.fParent;
  }
  return false;
}

TRefusal TServiceModel::MoveGroup(int32_t aSourceId, int32_t aDestId) {
  TChangeBatch changes(fChanges);  // published once fLock is released
  std::lock_guard<TCriticalSection> guard(fLock);
  const auto found = fGroups.find(aSourceId);
  if (found == fGroups.end()) return NoGroup(aSourceId);
  if (aDestId != 0 && fGroups.count(aDestId) == 0) return NoGroup(aDestId, "parent group");
  // Moving into itself or any descendant would make a parent cycle: moving seed group 1 into group
  // 2 is refused as "its own subgroup 2".
  if (aDestId != 0 && IsBelow(aDestId, aSourceId)) {
    return "group " + std::to_string(aSourceId) + " cannot move into " +
           (aDestId == aSourceId ? std::string("itself") : "its own subgroup " + std::to_string(aDestId));
  }
  TGroupInfo moved = found->second;
  // A destination of 0 makes the group top level.
  moved.fParent = aDestId;
  TRefusal refused = KeepInStore(*fStore, [&] { fStore->PutGroup(moved); });
  if (!refused.empty()) return refused;
  found->second = std::move(moved);
  changes.Add(TNotifier::kGroupCode, GroupValue(aSourceId), ChangeValue(TGroupChange::gcMoved));
  return {};
}

TRefusal TServiceModel::AddToGroup(int32_t aGroupId, const std::vector<uint32_t>& aFonts) {
  TChangeBatch changes(fChanges);  // published once fLock is released
  std::lock_guard<TCriticalSection> guard(fLock);
  const auto found = fGroups.find(aGroupId);
  if (found == fGroups.end()) return NoGroup(aGroupId);
  TGroupInfo changed = found->second;
  std::vector<uint32_t>& fonts = changed.fFonts;
  for (uint32_t id : aFonts) {
    // Ids not in the catalogue and ids already in the group are skipped; the group is still
    // rewritten and notified when nothing was added.
    if (HasFont(id) && std::find(fonts.begin(), fonts.end(), id) == fonts.end()) fonts.push_back(id);
  }
  TRefusal refused = KeepInStore(*fStore, [&] { fStore->PutGroup(changed); });
  if (!refused.empty()) return refused;
  found->second = std::move(changed);
  changes.Add(TNotifier::kGroupCode, GroupValue(aGroupId), ChangeValue(TGroupChange::gcChanged));
  return {};
}

TRefusal TServiceModel::RemoveFromGroup(int32_t aGroupId, const std::vector<uint32_t>& aFonts) {
  TChangeBatch changes(fChanges);  // published once fLock is released
  std::lock_guard<TCriticalSection> guard(fLock);
  const auto found = fGroups.find(aGroupId);
  if (found == fGroups.end()) return NoGroup(aGroupId);
  TGroupInfo changed = found->second;
  std::vector<uint32_t>& fonts = changed.fFonts;
  // Ids not in the group are ignored; the group is rewritten even if none matched.
  fonts.erase(std::remove_if(fonts.begin(), fonts.end(),
                             [&](uint32_t id) { return std::find(aFonts.begin(), aFonts.end(), id) != aFonts.end(); }),
              fonts.end());
  TRefusal refused = KeepInStore(*fStore, [&] { fStore->PutGroup(changed); });
  if (!refused.empty()) return refused;
  found->second = std::move(changed);
  changes.Add(TNotifier::kGroupCode, GroupValue(aGroupId), ChangeValue(TGroupChange::gcChanged));
  return {};
}

std::vector<TGroupInfo> TServiceModel::Groups() {
  std::lock_guard<TCriticalSection> guard(fLock);
  std::vector<TGroupInfo> groups;
  for (const auto& group : fGroups) groups.push_back(group.second);
  return groups;
}

// ---------------------------------------------------------------------------
TRefusal TServiceModel::SetNote(const std::vector<uint32_t>& aFonts, const std::u16string& aNote) {
  TChangeBatch changes(fChanges);  // published once fLock is released
  std::lock_guard<TCriticalSection> guard(fLock);
  // Font ids are not checked against the catalogue here, and an empty note is stored like any
  // other.
  TRefusal refused = KeepInStore(*fStore, [&] {
    for (uint32_t id : aFonts) fStore->PutNote(id, aNote);
  });
  if (!refused.empty()) return refused;
  for (uint32_t id : aFonts) fNotes[id] = aNote;
  changes.Add(TNotifier::kUserDataCode, featureblocks::EncodeFontIds(aFonts));
  return {};
}

std::u16string TServiceModel::Note(uint32_t aFontId) {
  std::lock_guard<TCriticalSection> guard(fLock);
  const auto found = fNotes.find(aFontId);
  // A font with no note reads as empty text.
  return found == fNotes.end() ? std::u16string() : found->second;
}

TRefusal TServiceModel::SetRating(uint32_t aFontId, int32_t aRating) {
  TChangeBatch changes(fChanges);  // published once fLock is released
  std::lock_guard<TCriticalSection> guard(fLock);
  TRefusal refused = KeepInStore(*fStore, [&] { fStore->PutRating(aFontId, aRating); });
  if (!refused.empty()) return refused;
  fRatings[aFontId] = aRating;
  changes.Add(TNotifier::kUserDataCode, featureblocks::EncodeFontIds({aFontId}));
  return {};
}

int32_t TServiceModel::Rating(uint32_t aFontId) {
  std::lock_guard<TCriticalSection> guard(fLock);
  const auto found = fRatings.find(aFontId);
  // A font with no rating reads as 0.
  return found == fRatings.end() ? 0 : found->second;
}

TRefusal TServiceModel::ChangeTags(const featureblocks::TFontTags& aTags, TTagChange aChange) {
  TChangeBatch changes(fChanges);  // published once fLock is released
  std::lock_guard<TCriticalSection> guard(fLock);
  // One unknown font refuses the whole change before anything is built.
  for (uint32_t id : aTags.fFonts) {
    if (!std::any_of(fFonts.begin(), fFonts.end(), [&](const TFont& f) { return f.fInfo.fId == id; })) {
      return "no font " + std::to_string(id) + " in the catalogue";
    }
  }
  std::map<uint32_t, std::set<std::u16string>> changed;
  for (uint32_t id : aTags.fFonts) {
    const auto had = fTags.find(id);
    std::set<std::u16string>& tags = changed[id];
    // Set starts from an empty set, while add and remove start from the font's current tags: with
    // tags {a, b}, removing {b} gives {a}, and setting {c} gives {c}.
    if (had != fTags.end() && aChange != TTagChange::tcSet) tags = had->second;
    for (const std::u16string& tag : aTags.fTags) {
      if (aChange == TTagChange::tcRemove) {
        tags.erase(tag);
      } else {
        tags.insert(tag);
      }
    }
  }
  TRefusal refused = KeepInStore(*fStore, [&] {
    for (const auto& [id, tags] : changed) fStore->PutTags(id, tags);
  });
  if (!refused.empty()) return refused;
  for (auto& [id, tags] : changed) {
    // A font left with no tags is dropped from fTags; the store was still given its empty set.
    if (tags.empty()) {
      fTags.erase(id);
    } else {
      fTags[id] = std::move(tags);
    }
  }
  // Both the changed fonts and the tag list are announced, since tag counts may have changed.
  changes.Add(TNotifier::kUserDataCode, featureblocks::EncodeFontIds(aTags.fFonts));
  changes.Add(TNotifier::kTagManagerCode);
  return {};
}

std::vector<featureblocks::TTagInfo> TServiceModel::Tags() {
  std::lock_guard<TCriticalSection> guard(fLock);
  std::map<std::u16string, uint32_t> counts;
  for (const auto& [font, tags] : fTags) {
    // Each font adds one to every tag it carries; the map keeps tag names in order.
    for (const std::u16string& tag : tags) ++counts[tag];
  }
  std::vector<featureblocks::TTagInfo> out;
  for (const auto& [name, count] : counts) out.push_back({name, count});
  return out;
}

std::vector<featureblocks::TFontTags> TServiceModel::FontTags() {
  std::lock_guard<TCriticalSection> guard(fLock);
  std::vector<featureblocks::TFontTags> out;
  // One entry per tagged font, its tags in set order.
  for (const auto& [font, tags] : fTags) out.push_back({{font}, std::vector<std::u16string>(tags.begin(), tags.end())});
  return out;
}

// ---------------------------------------------------------------------------
TRefusal TServiceModel::AddLibrary(const featureblocks::TLibraryEntry& aEntry, int32_t& aId) {
  // The folder is looked at before the lock: the file system may be slow.
  TRefusal refused = MissingFolder(aEntry.fPath);
  // The check happens without fLock, so the folder can change before the library is added.
  if (!refused.empty()) return refused;
  TChangeBatch changes(fChanges);  // published once fLock is released
  std::lock_guard<TCriticalSection> guard(fLock);
  // The id comes from fNextLibraryId; the entry's own id is ignored.
  const featureblocks::TLibraryEntry library{fNextLibraryId, aEntry.fName, aEntry.fPath};
  refused = KeepInStore(*fStore, [&] {
    fStore->PutLibrary(library);
    fStore->PutNextIds(fNextGroupId, fNextLibraryId + 1);
  });
  if (!refused.empty()) return refused;
  aId = fNextLibraryId++;
  fLibraries[aId] = library;
  changes.Add(TNotifier::kLibraryManagerCode);
  return {};
}

TRefusal TServiceModel::ModifyLibrary(const featureblocks::TLibraryEntry& aEntry) {
  TChangeBatch changes(fChanges);  // published once fLock is released
  std::lock_guard<TCriticalSection> guard(fLock);
  const auto found = fLibraries.find(aEntry.fId);
  if (found == fLibraries.end()) return NoLibrary(aEntry.fId);
  // A library keeps its folder unless the new one exists.
  if (aEntry.fPath != found->second.fPath) {
    TRefusal refused = MissingFolder(aEntry.fPath);
    if (!refused.empty()) return refused;
  }
  // An unchanged path skips the folder check, so a library whose folder has vanished can still be
  // renamed.
  const featureblocks::TLibraryEntry changed{aEntry.fId, aEntry.fName, aEntry.fPath};
  TRefusal refused = KeepInStore(*fStore, [&] { fStore->PutLibrary(changed); });
  if (!refused.empty()) return refused;
  found->second = changed;
  changes.Add(TNotifier::kLibraryManagerCode);
  return {};
}

TRefusal TServiceModel::RemoveLibrary(int32_t aId) {
  TChangeBatch changes(fChanges);  // published once fLock is released
  std::lock_guard<TCriticalSection> guard(fLock);
  if (fLibraries.count(aId) == 0) return NoLibrary(aId);
  TRefusal refused = KeepInStore(*fStore, [&] { fStore->DeleteLibrary(aId); });
  if (!refused.empty()) return refused;
  // Fonts of a removed library keep its id in fLibrary; Libraries simply no longer lists it.
  fLibraries.erase(aId);
  changes.Add(TNotifier::kLibraryManagerCode);
  return {};
}

std::vector<featureblocks::TLibraryInfo> TServiceModel::Libraries() {
  std::lock_guard<TCriticalSection> guard(fLock);
  std::vector<featureblocks::TLibraryInfo> out;
  for (const auto& library : fLibraries) {
    const int32_t id = library.first;
    // Counts the catalogue fonts whose fLibrary is this id.
    const uint32_t count = static_cast<uint32_t>(
        std::count_if(fFonts.begin(), fFonts.end(), [id](const TFont& f) { return f.fLibrary == id; }));
    out.push_back({id, library.second.fName, library.second.fPath, count});
  }
  return out;
}

// Makes a top-level group, named after the library, holding its fonts, and leaves the library in
// place. It returns false for an unknown library or a refused write.
bool TServiceModel::ConvertLibraryToGroup(int32_t aId) {
  TChangeBatch changes(fChanges);  // published once fLock is released
  std::lock_guard<TCriticalSection> guard(fLock);
  const auto found = fLibraries.find(aId);
  if (found == fLibraries.end()) return false;
  const int32_t id = fNextGroupId;
  TGroupInfo group{id, 0, found->second.fName, {}};
  for (const TFont& font : fFonts) {
    if (font.fLibrary == aId) group.fFonts.push_back(font.fInfo.fId);
  }
  const bool kept = KeepInStore(*fStore, [&] {
                      fStore->PutGroup(group);
                      fStore->PutNextIds(id + 1, fNextLibraryId);
                    }).empty();
  if (!kept) return false;
  ++fNextGroupId;
  fGroups[id] = std::move(group);
  changes.Add(TNotifier::kGroupCode, GroupValue(id), ChangeValue(TGroupChange::gcAdded));
  return true;
}

uint32_t TServiceModel::AddFont(const std::u16string& aFamily, const std::u16string& aStyle, int32_t aLibrary) {
  TChangeBatch changes(fChanges);  // published once fLock is released
  std::lock_guard<TCriticalSection> guard(fLock);
  uint32_t id = 1;
  // The id is one above the largest in the catalogue, or 1 when it is empty: with seed ids 1 to 6
  // it is 7.
  for (const TFont& font : fFonts) id = std::max(id, font.fInfo.fId + 1);
  const TKeptFont takenBack{id, aFamily, aStyle, aLibrary};
  // Kept as a taken-back font, so Attach adds it again; a refused write returns 0 and nothing
  // changes.
  if (!KeepInStore(*fStore, [&] { fStore->PutTakenBack(takenBack); }).empty()) return 0;
  fTakenBack.push_back(takenBack);
  fFonts.push_back({{id, aFamily, aStyle, true}, false, aLibrary, std::string()});
  changes.Add(TNotifier::kActiveCode);
  changes.Add(TNotifier::kLibraryCode);
  return id;
}

// ---------------------------------------------------------------------------
void TServiceModel::ClearFonts() {
  // Affects memory only: nothing is written to the store or published.
  std::lock_guard<TCriticalSection> guard(fLock);
  fFonts.clear();
  for (auto& [id, group] : fGroups) group.fFonts.clear();
}

uint32_t TServiceModel::AddCatalogueFont(const std::u16string& aFamily, const std::u16string& aStyle,
                                         const std::string& aFile) {
  // The id comes from the file path, or from "family/style" when no file is given.
  return AddListedFont(
      featureblocks::StableFontId(aFile.empty() ? aFamily + u"/" + aStyle : platform::Utf8ToUtf16(aFile)), aFamily,
      aStyle, aFile);
}

uint32_t TServiceModel::AddEnumeratedFont(const std::u16string& aFamily, const std::u16string& aStyle,
                                          const std::string& aFile) {
  // The id always comes from "family/style", so the same face listed from two files gets one id.
  return AddListedFont(featureblocks::StableFontId(aFamily + u"/" + aStyle), aFamily, aStyle, aFile);
}

// A font already holding aId is left as it was; a new one joins library 1, active, with no notice
// published.
uint32_t TServiceModel::AddListedFont(uint32_t aId, const std::u16string& aFamily, const std::u16string& aStyle,
                                      const std::string& aFile) {
  std::lock_guard<TCriticalSection> guard(fLock);
  for (const TFont& font : fFonts) {
    if (font.fInfo.fId == aId) return aId;
  }
  fFonts.push_back({{aId, aFamily, aStyle, true}, false, 1, aFile});
  return aId;
}

uint32_t TServiceModel::AddLoadedFont(const std::u16string& aFamily, const std::u16string& aStyle,
                                      const std::string& aFile) {
  // Only the file path decides the id; a second load of the same file counts fLoads up and
  // publishes nothing.
  const uint32_t id = featureblocks::StableFontId(platform::Utf8ToUtf16(aFile));
  TChangeBatch changes(fChanges);  // published once fLock is released
  std::lock_guard<TCriticalSection> guard(fLock);
  for (TFont& font : fFonts) {
    if (font.fInfo.fId != id) continue;
    ++font.fLoads;
    return id;
  }
  TFont font{{id, aFamily, aStyle, true}, false, 1, aFile};
  font.fLoads = 1;
  // With fListed false, the last RemoveLoadedFont erases the font.
  font.fListed = false;
  fFonts.push_back(std::move(font));
  changes.Add(TNotifier::kActiveCode);
  return id;
}

bool TServiceModel::RemoveLoadedFont(const std::string& aFile) {
  const uint32_t id = featureblocks::StableFontId(platform::Utf8ToUtf16(aFile));
  TChangeBatch changes(fChanges);
  std::lock_guard<TCriticalSection> guard(fLock);
  const auto font = std::find_if(fFonts.begin(), fFonts.end(), [&](const TFont& aFont) { return aFont.fInfo.fId == id; });
  // False for an unknown file or one with no loads left. Otherwise one load is dropped, and only
  // the last load of a font not listed erases it: two loads and then two removals give false, then
  // true.
  if (font == fFonts.end() || font->fLoads == 0) return false;
  if (--font->fLoads > 0 || font->fListed) return false;
  fFonts.erase(font);
  // These pointers stay valid, since no group is added or erased while they are in use.
  std::vector<const TGroupInfo*> changed;
  for (auto& [groupId, group] : fGroups) {
    const auto end = std::remove(group.fFonts.begin(), group.fFonts.end(), id);
    if (end == group.fFonts.end()) continue;
    group.fFonts.erase(end, group.fFonts.end());
    changed.push_back(&group);
  }
  // The font is gone from the session whatever the store says; a group the
  // store could not rewrite still names it after a restart, where a font not
  // in the catalogue is left out of the group's fonts.
  if (!changed.empty()) {
    (void)KeepInStore(*fStore, [&] {
      for (const TGroupInfo* group : changed) fStore->PutGroup(*group);
    });
  }
  changes.Add(TNotifier::kActiveCode);
  return true;
}

// Copies the info and file path under the lock; false when the id is not in the catalogue.
bool TServiceModel::FontWithFile(uint32_t aFontId, featureblocks::TFontInfo& aFont, std::string& aFile) {
  std::lock_guard<TCriticalSection> guard(fLock);
  for (const TFont& font : fFonts) {
    if (font.fInfo.fId != aFontId) continue;
    aFont = font.fInfo;
    aFile = font.fFile;
    return true;
  }
  return false;
}

featureblocks::TPreviewResult TServiceModel::Preview(const featureblocks::TPreviewRequest& aRequest) {
  std::lock_guard<TCriticalSection> guard(fLock);
  featureblocks::TPreviewResult result;
  // An unknown font gives a result with only this id set from the request.
  result.fFontId = aRequest.fFontId;
  for (const TFont& font : fFonts) {
    if (font.fInfo.fId != aRequest.fFontId) continue;
    result.fDescription = font.fInfo.fFamily + u" " + font.fInfo.fStyle + u": " + aRequest.fText;
    // A rendering's size as a simple layout would give it.
    result.fWidth = static_cast<uint32_t>(aRequest.fText.size()) * aRequest.fPixelSize * 3 / 5;
    result.fHeight = aRequest.fPixelSize * 6 / 5;
  }
  return result;
}

featureblocks::TSummary TServiceModel::Summary(const std::vector<uint32_t>& aFonts) {
  std::lock_guard<TCriticalSection> guard(fLock);
  featureblocks::TSummary summary;
  std::set<std::u16string> families;
  for (const TFont& font : fFonts) {
    // An empty list counts every font. Otherwise only listed ids count, each font once however
    // often it is listed; the seed gives 6 fonts, 3 active and 4 families.
    if (!aFonts.empty() && std::find(aFonts.begin(), aFonts.end(), font.fInfo.fId) == aFonts.end()) continue;
    ++summary.fFonts;
    summary.fActive += font.fInfo.fActive ? 1 : 0;
    families.insert(font.fInfo.fFamily);
  }
  summary.fFamilies = static_cast<uint32_t>(families.size());
  return summary;
}

}  // namespace zvfmsd
